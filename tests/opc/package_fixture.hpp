// An opened package on a file, for the package tests.
#pragma once

#include <filesystem>

#include "host_session.hpp"
#include "libqri18n/utf.hpp"
#include "pkgmodel/package.hpp"
#include "pkgzip/zip_physical_package.hpp"

namespace opctest {

inline std::u16string u16(const std::filesystem::path& p) { return qri18n::toUtf16(p.string()); }

struct OpenPackage {
  explicit OpenPackage(const std::filesystem::path& file, opc::OpenMode mode = opc::OpenMode::readWrite)
      : physical(u16(file), true), package(physical) {
    package.open(mode);
  }
  opc::ZipPhysicalPackage physical;
  opc::Package package;
};

// The error a call raises; a test failure when it raises none.
template <typename F>
qrfl::HostError errorOf(F&& f) {
  try {
    f();
  } catch (const qrfl::HostError& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return {};
}

inline const std::string kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

}  // namespace opctest
