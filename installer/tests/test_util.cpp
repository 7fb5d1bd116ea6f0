/*
 * Writes test fixtures to disk: makeZip builds a ZIP archive through libzip, storing each entry's
 * Unix mode, and writeFile writes bytes and then sets permissions. Failures stop the helper
 * through gtest assertions.
 */
#include "test_util.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace installer::test {

void makeZip(const QString& path, const std::vector<ZipItem>& items) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const ZipItem& it : items) {
        const QByteArray name = it.name.toUtf8();
        zip_int64_t idx;
        if (S_ISDIR(it.mode)) {
            idx = zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip copies the bytes at close time; keep them alive until then.
            auto* copy = new QByteArray(it.data);
            zip_source_t* src = zip_source_buffer(z, copy->constData(), zip_uint64_t(copy->size()), 0);
            ASSERT_NE(src, nullptr);
            idx = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // The static list lives for the whole test program, so each copy outlasts zip_close.
            static std::vector<std::unique_ptr<QByteArray>> keep;
            keep.emplace_back(copy);
        }
        ASSERT_GE(idx, 0) << zip_strerror(z);
        // The Unix mode sits in the attributes' high 16 bits; for example, 0100644 << 16 records a
        // regular file with rw-r--r--.
        ASSERT_EQ(zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(it.mode) << 16), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

void writeFile(const QString& path, const QByteArray& data, int mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
    f.close();
    // chmod runs after the write so the mode is exact and not narrowed by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

}  // namespace installer::test
