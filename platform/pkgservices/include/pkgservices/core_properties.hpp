// A package's core properties (creator, title, last-modified time, ...) and the manager that
// reads them from and stores them into the package's core-properties part.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <optional>
#include <string>

#include "pkgmodel/package.hpp"

namespace opc {

inline constexpr std::u16string_view kCorePropertiesRelationshipType =
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view kCorePropertiesContentType =
    "application/vnd.openxmlformats-package.core-properties+xml";

// A copy of the core properties. Only what is set on it changes when it is stored; every other
// property keeps the text the package holds.
class CoreProperties {
 public:
  // Now, in UTC, to the second (the resolution of the stored time).
  static boost::posix_time::ptime getCurrentTime();
  // The time is taken as UTC.
  void setLastModifiedTime(const boost::posix_time::ptime& time);
  const std::optional<boost::posix_time::ptime>& lastModifiedTimeToSet() const { return modified_; }

 private:
  friend class CorePropertiesManager;
  std::optional<std::string> xml_;  // the part's content when the package has one
  std::optional<boost::posix_time::ptime> modified_;
};

class CorePropertiesManager {
 public:
  // May be made before the package is opened.
  explicit CorePropertiesManager(Package& package) : package_(package) {}

  CoreProperties getCoreProperties() const;
  // Writes the properties into the core-properties part, creating the part, its content type
  // and the package's core-properties relationship when the package has none.
  void setCoreProperties(const CoreProperties& properties);

 private:
  Package& package_;
};

// A time as W3CDTF in UTC: "2026-12-31T05:41:17Z".
std::string toW3cdtf(const boost::posix_time::ptime& time);

}  // namespace opc
