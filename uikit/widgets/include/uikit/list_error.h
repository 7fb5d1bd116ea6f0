#pragma once
// Raised for a bad index or value in the list-like widgets (page box, tab strip).

#include <QString>
#include <stdexcept>

namespace uikit {

class EListError : public std::runtime_error {
public:
    explicit EListError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace uikit
