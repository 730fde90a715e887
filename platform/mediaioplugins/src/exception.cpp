// The manager's exception; its destructor is the key function that keeps one type identity
// across the libraries that throw and catch it.
#include "mediaioplugins/plugin_manager.hpp"

namespace pluginmanager {

Exception::Exception(std::string name, std::string detail) : name_(std::move(name)), what_(std::move(detail)) {}

Exception::~Exception() = default;

}  // namespace pluginmanager
