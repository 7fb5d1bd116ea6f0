// The hint windows' RTF converter: bodies from language files. Qt's bounds assertions are
// on in the converter in this build, so a read past the text aborts.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "fuzz_util.h"
#include "uikit/rtf_to_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString html = uikit::rtfToHtml(rtf);
    if (!html.startsWith(QStringLiteral("<html><body>"))) fuzzutil::fail("no document");
    return 0;
}
