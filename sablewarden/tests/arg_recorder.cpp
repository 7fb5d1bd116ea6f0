// Stands in for a program that a launcher starts: writes its arguments (argv[1] on), each
// followed by a zero byte, to the file named by ARG_RECORDER_OUT (complete before the
// name appears).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("ARG_RECORDER_OUT");
    if (!out) return 2;
    const std::string temp = std::string(out) + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return 3;
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
    }
    if (std::fclose(f) != 0) return 4;
    return std::rename(temp.c_str(), out) == 0 ? 0 : 5;
}
