// Flingseal: encrypts or decrypts the files and folders it is started with.
#include "crypt_dlg.h"

int main(int argc, char** argv) { return flingseal::FlingsealMain(argc, argv); }
