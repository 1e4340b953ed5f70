// Volumes, the program's version and the logged-on user.
//
// A volume is found from any path on it: the device that holds the path (or the block device the path
// names) is looked up in the process's mount table. Its serial and label come from the file system's
// UUID and label, read by probing the device (read-only) and, where the device cannot be opened, from
// the /dev/disk/by-uuid and by-label links that the device manager keeps.
#include <blkid/blkid.h>
#include <dirent.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsSystemCalls.h"

#ifndef MORVANE_VERSION_MAJOR
#define MORVANE_VERSION_MAJOR 0
#define MORVANE_VERSION_MINOR 0
#define MORVANE_VERSION_PATCH 0
#define MORVANE_VERSION_TWEAK 0
#endif

namespace Vesk {

namespace {

using namespace WinError;

struct TMountEntry {
  dev_t Device;
  std::string MountPoint;
  std::string Source;
};

// Undoes the octal escapes (\040 and kin) of the mount table.
std::string UnescapeMountField(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
        s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<TMountEntry> ReadMountTable(const char* mountInfo = "/proc/self/mountinfo") {
  std::vector<TMountEntry> entries;
  std::ifstream f(mountInfo);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string id, parent, devno, root, mountPoint, field;
    if (!(in >> id >> parent >> devno >> root >> mountPoint)) continue;
    // Optional fields run up to the "-" separator; the file-system type and the source follow it.
    while (in >> field && field != "-") {}
    std::string fsType, source;
    in >> fsType >> source;
    unsigned major = 0, minor = 0;
    if (std::sscanf(devno.c_str(), "%u:%u", &major, &minor) != 2) continue;
    entries.push_back({makedev(major, minor), UnescapeMountField(mountPoint), UnescapeMountField(source)});
  }
  return entries;
}

// The volume an identifier names.
struct TVolume {
  dev_t Device = 0;
  std::vector<TMountEntry> Mounts;  // the mount points of Device, in table order
  std::string DeviceNode;           // the block device, when there is one
};

// Finds the volume; 0 on success, else the Windows error code of the failure.
uint32_t FindVolume(const UnicodeString& id, TVolume& volume) {
  const std::string path = NativeFileName(id);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return WinErrorFromErrno(errno, path.c_str());
  const bool isDevice = S_ISBLK(st.st_mode);
  volume.Device = isDevice ? st.st_rdev : st.st_dev;
  const std::vector<TMountEntry> table = ReadMountTable();
  for (const TMountEntry& e : table)
    if (e.Device == volume.Device) volume.Mounts.push_back(e);
  if (volume.Mounts.empty() && !isDevice) {
    // Some file systems (btrfs subvolumes) report another device number than the mount table: take
    // the mount whose point is the longest prefix of the resolved path.
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string full = resolved ? resolved : path;
    std::free(resolved);
    const TMountEntry* best = nullptr;
    for (const TMountEntry& e : table) {
      const std::string& mp = e.MountPoint;
      bool under = !mp.empty() && (full == mp || (full.starts_with(mp) && (mp.back() == '/' || full[mp.size()] == '/')));
      if (under && (!best || mp.size() >= best->MountPoint.size())) best = &e;
    }
    if (best) {
      volume.Device = best->Device;
      for (const TMountEntry& e : table)
        if (e.Device == volume.Device) volume.Mounts.push_back(e);
    }
  }
  if (isDevice) {
    volume.DeviceNode = path;
  } else if (char* name = blkid_devno_to_devname(volume.Device)) {
    volume.DeviceNode = name;
    std::free(name);
  } else if (!volume.Mounts.empty() && volume.Mounts.front().Source.starts_with("/dev/")) {
    volume.DeviceNode = volume.Mounts.front().Source;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> Detail::ProbeVolumeTag(const std::string& device, const char* tag) {
  blkid_probe pr = blkid_new_probe_from_filename(device.c_str());
  if (!pr) return std::nullopt;
  std::optional<std::string> result;
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
  if (blkid_do_safeprobe(pr) == 0) {
    const char* data = nullptr;
    size_t len = 0;
    result = std::string();
    if (blkid_probe_lookup_value(pr, tag, &data, &len) == 0 && data) result = std::string(data, strnlen(data, len));
  }
  blkid_free_probe(pr);
  return result;
}

namespace {

// The name of the link in /dev/disk/<Folder> that resolves to Device ("\x20" escapes undone).
std::optional<std::string> DiskLinkName(const std::string& device, const char* folder) {
  char* resolvedDevice = ::realpath(device.c_str(), nullptr);
  if (!resolvedDevice) return std::nullopt;
  const std::string target(resolvedDevice);
  std::free(resolvedDevice);
  const std::string dir = std::string("/dev/disk/") + folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char* r = ::realpath((dir + "/" + e->d_name).c_str(), nullptr);
    if (!r) continue;
    const bool match = target == r;
    std::free(r);
    if (!match) continue;
    std::string name;
    for (const char* p = e->d_name; *p; ++p) {
      unsigned v = 0;
      if (p[0] == '\\' && p[1] == 'x' && std::sscanf(p + 2, "%2x", &v) == 1) {
        name += char(v);
        p += 3;
      } else {
        name += *p;
      }
    }
    found = name;
    break;
  }
  ::closedir(d);
  return found;
}

// The file system's UUID or label; empty when it has none.
std::string VolumeTag(const TVolume& volume, const char* tag, const char* diskFolder) {
  if (volume.DeviceNode.empty()) return std::string();
  if (std::optional<std::string> v = Detail::ProbeVolumeTag(volume.DeviceNode, tag)) return *v;
  return DiskLinkName(volume.DeviceNode, diskFolder).value_or(std::string());
}

}  // namespace

namespace Detail {

bool VolumeSerialFromUUID(std::string_view UUID, uint32_t& Serial) noexcept {
  std::string hex;
  for (char c : UUID)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) hex += c;
  if (hex.size() < 8) return false;
  const std::string digits = hex.size() == 16 ? hex.substr(8) : hex.substr(0, 8);
  Serial = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  return true;
}

}  // namespace Detail

std::vector<UnicodeString> EnumerateVolumes(const char* MountInfo) {
  std::vector<UnicodeString> volumes;
  std::vector<dev_t> seen;
  for (const TMountEntry& e : ReadMountTable(MountInfo)) {
    // Volumes are file systems on a device, and the root, whatever holds it; the kernel's own file
    // systems (proc, sysfs, cgroups, ...) are none.
    if (!e.Source.starts_with("/dev/") && e.MountPoint != "/") continue;
    if (std::find(seen.begin(), seen.end(), e.Device) != seen.end()) continue;
    seen.push_back(e.Device);
    volumes.push_back(UTF8ToUnicode(e.MountPoint));
  }
  return volumes;
}

// ---- TVolumeInfo --------------------------------------------------------------------------------------

TVolumeInfo::TVolumeInfo(const UnicodeString& VolumeID) noexcept {
  const std::size_t n = std::min<std::size_t>(VolumeID.size(), VolumeIdentifierSize - 1);
  std::copy_n(VolumeID.data(), n, FVolumeIdentifierChars);
}

UnicodeString TVolumeInfo::VolumeID() const {
  return UnicodeString(std::u16string_view(FVolumeIdentifierChars));
}

uint32_t TVolumeInfo::VolumeSerial() const {
  TVolume v;
  if (uint32_t err = FindVolume(VolumeID(), v)) RaiseOSError(err);
  uint32_t serial = 0;
  if (Detail::VolumeSerialFromUUID(VolumeTag(v, "UUID", "by-uuid"), serial)) return serial;
  // No UUID (tmpfs, overlay, a device that cannot be read): the device number, stable while mounted.
  return (uint32_t(major(v.Device)) << 20) ^ uint32_t(minor(v.Device));
}

bool TVolumeInfo::Exists() const {
  TVolume v;
  const uint32_t err = FindVolume(VolumeID(), v);
  if (err == ERROR_SUCCESS) return true;
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
  RaiseOSError(err);
}

bool TVolumeInfo::IsLocked() const {
  TVolume v;
  if (uint32_t err = FindVolume(VolumeID(), v)) RaiseOSError(err);
  return false;
}

bool TVolumeInfo::GetVolumeLabel(UnicodeString& Value) const {
  TVolume v;
  if (FindVolume(VolumeID(), v) != ERROR_SUCCESS) return false;
  Value = UTF8ToUnicode(VolumeTag(v, "LABEL", "by-label"));
  return true;
}

std::unique_ptr<TStrings> TVolumeInfo::GetPathNames() const {
  TVolume v;
  if (uint32_t err = FindVolume(VolumeID(), v)) RaiseOSError(err);
  auto list = New<TStringList>();
  for (const TMountEntry& e : v.Mounts) {
    std::string mp = e.MountPoint;
    if (mp.empty() || mp.back() != '/') mp += '/';
    list->Add(UTF8ToUnicode(mp));
  }
  return list;
}

// ---- version and user -------------------------------------------------------------------------------

bool GetVersionInfo(uint16_t& Major, uint16_t& Minor, uint16_t& Release, uint16_t& Build) {
  Major = MORVANE_VERSION_MAJOR;
  Minor = MORVANE_VERSION_MINOR;
  Release = MORVANE_VERSION_PATCH;
  Build = MORVANE_VERSION_TWEAK;
  return true;
}

UnicodeString FormatVersionInfo(const UnicodeString& FormatStr) {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  if (!GetVersionInfo(major, minor, release, build)) return UnicodeString();
  return Format(FormatStr.view(), {int32_t(major), int32_t(minor), int32_t(release), int32_t(build)});
}

UnicodeString GetLoginUserName() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? std::size_t(hint) : 1024);
  for (;;) {
    passwd pw {};
    passwd* result = nullptr;
    const int err = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result);
    if (err == ERANGE && buf.size() < (std::size_t(1) << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err) RaiseLastOSError(err);
    // A user id without an entry in the password database has no name.
    if (!result) RaiseOSError(ERROR_NOT_FOUND);
    return UTF8ToUnicode(result->pw_name);
  }
}

}  // namespace Vesk
