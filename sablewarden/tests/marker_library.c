/* A stand-in for the disk library in the load tests: its constructor writes a marker
 * file, so a test can tell whether the library's code ever ran. Built with all 17 bound
 * exports, or without GetFileEncryption when MARKER_OMIT_EXPORT is defined. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

/* A text the test finds in the file and changes one byte of. */
EXPORT const char marker_library_patch_area[] = "MARKER-LIBRARY-PATCH-AREA";

__attribute__((constructor)) static void marker_library_loaded(void) {
    const char* path = getenv("WARDEN_MARKER_FILE");
    if (path == NULL) return;
    FILE* f = fopen(path, "a");
    if (f == NULL) return;
    fputs("loaded\n", f);
    fclose(f);
}

static int gService = 1;

EXPORT bool TessarinService(void) { return gService != 0; }
EXPORT bool CreateDrive(const char* f, char* d, int64_t s, bool cd, bool ro) { (void)f; (void)d; (void)s; (void)cd; (void)ro; return false; }
EXPORT bool CreateCryptDrive(const char* f, char* d, int64_t s, bool cd, bool ro, uint16_t a, const char* p) { (void)f; (void)d; (void)s; (void)cd; (void)ro; (void)a; (void)p; return false; }
EXPORT bool MountDrive(const char* f, char* d, bool cd, bool ro) { (void)f; (void)d; (void)cd; (void)ro; return false; }
EXPORT bool MountCryptDrive(const char* f, char* d, bool cd, bool ro, uint16_t a, const char* p) { (void)f; (void)d; (void)cd; (void)ro; (void)a; (void)p; return false; }
EXPORT bool UnmountDrive(char d) { (void)d; return false; }
EXPORT bool UnmountAllDrives(void) { return true; }
EXPORT bool ChangePassword(const char* f, uint16_t a, const char* o, const char* n) { (void)f; (void)a; (void)o; (void)n; return false; }
EXPORT bool EncryptFile(const char* s, const char* d, uint16_t a, const char* p) { (void)s; (void)d; (void)a; (void)p; return false; }
EXPORT bool DecryptFile(const char* s, const char* d, uint16_t a, const char* p) { (void)s; (void)d; (void)a; (void)p; return false; }
EXPORT bool EncryptStream(void* s, void* d, uint16_t t, uint16_t a, const void* p, uint16_t l) { (void)s; (void)d; (void)t; (void)a; (void)p; (void)l; return false; }
EXPORT bool DecryptStream(void* s, void* d, uint16_t* t, uint16_t a, const void* p, uint16_t l) { (void)s; (void)d; (void)t; (void)a; (void)p; (void)l; return false; }
EXPORT bool GetRandomPswd(void* b, int32_t l) { (void)b; (void)l; return false; }
EXPORT int32_t ShowLastError(void) { return 1; }
EXPORT bool AddEncryptionInfo(const char* f, uint16_t t, const char* p) { (void)f; (void)t; (void)p; return false; }
#ifndef MARKER_OMIT_EXPORT
/* Answers 3, so a test sees a call that went through. */
EXPORT int32_t GetFileEncryption(const char* f, const char* p) { (void)f; (void)p; return 3; }
#endif
EXPORT void SetCryptCallback(void* s, void* f, void* p) { (void)s; (void)f; (void)p; }
