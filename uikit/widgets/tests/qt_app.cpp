// One QApplication for a whole window test executable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include "uikit/dialog_test_hook.h"
#include <memory>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "warden_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Sablewarden"));
        // A window that no test expected fails the test instead of waiting for a person.
        uikit::DialogTestHook::setHandler([](QDialog& d) {
            ADD_FAILURE() << "unexpected window: " << d.objectName().toStdString() << " "
                          << d.windowTitle().toStdString();
            d.reject();
        });
    }
    void TearDown() override {
        uikit::DialogTestHook::clear();
        app_.reset();
    }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const g_env =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
