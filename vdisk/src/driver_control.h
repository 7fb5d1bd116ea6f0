// Control of the virtual-disk driver: picking free devices and drive letters, mounting
// images with their key record, unmounting, and describing mounted drives. The exports
// of the library call these with driverPort(); tests call them with a fake port.
#pragma once

#include <cstdint>
#include <string>

#include "driver_port.h"

namespace tessarin::driver {

// "\??\" form of a path (network paths "\\server\share" become "\??\UNC\server\share").
std::string nativePath(const std::string& path);
// "\Device\Tessarin\Tessarin<n>" or "\Device\Tessarin\TessarinCD<n>".
std::string deviceTarget(bool cd, int n);

// -1: P cannot be opened; 0: free; 1: in use.
int isDeviceInUse(DriverPort& port, const DriverNode& node);
// Lowest free device of the family, or -1.
int getFreeDev(DriverPort& port, bool cd);
// Preferred letter when free and in D..Z, else the lowest free letter from D, else 0.
char getFreeDrive(DriverPort& port, char preferred);
// The same, passing over the devices (bit n) or letters (bit 0 = A:) in skip.
int freeDevice(DriverPort& port, bool cd, uint32_t skip);
char freeDrive(DriverPort& port, char preferred, uint32_t skip);

// Fails (false) with the error text set; drive is in and out as the exports describe.
bool createDrive(DriverPort& port, const char* fileName, char* drive, int64_t size, bool cd,
                 bool readOnly, uint16_t algorithm, const char* password);
bool mountDrive(DriverPort& port, const char* fileName, char* drive, bool cd, bool readOnly,
                uint16_t algorithm, const char* password);

// 0 done or nothing mounted; -1 a step after the query failed; -2 the query failed;
// -3 P cannot be opened.
int unmountDevice(DriverPort& port, const DriverNode& node);
// One letter, or with 0 every device of both families. `allDone` (optional) tells
// whether every mounted device was unmounted.
int unmountVolumes(DriverPort& port, char letter, bool* allDone = nullptr);

// One information line of P into *line: 0, -1 (cannot open), -2 (query failed or short).
int queryDevice(DriverPort& port, const DriverNode& node, std::string* line);
// The text of one drive (letter) or of every mounted device (0) into *text.
int collectDriveInfo(DriverPort& port, char letter, std::string* text);

// The device file behind a drive letter whose device holds an image, as the daemon of
// the per-user runtime folder lists it; empty for any other letter (fixed letters have
// no raw volume here). The library installs it as the file runs' volume resolver.
std::string volumeOfLetter(char letter);
// True when the daemon of the per-user runtime folder serves the file of this identity
// as a mounted image; false when none runs.
bool servesFile(uint64_t device, uint64_t inode);

}  // namespace tessarin::driver
