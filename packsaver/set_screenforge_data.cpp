// "setScreenForgeData": the app's design data file becomes the app-model part of its package.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_model.hpp"
#include "commands.hpp"
#include "libqri18n/path.hpp"
#include "messages.hpp"
#include "pkgcore/stream_helper.hpp"
#include "pkgmodel/package.hpp"
#include "pkgservices/core_properties.hpp"
#include "pkgzip/zip_physical_package.hpp"

namespace packsaver {
namespace {

// A text input as a UTF-16 string, the host's buffer released at once. Copied by the text's
// length, not up to its first NUL: a path cut short there would name another file.
std::u16string textInput(const hvArray* input) {
  const std::unique_ptr<char16_t, void (*)(void*)> buffer(hvArrayToString_UTF16(input), hvFree);
  return std::u16string(buffer.get(), get_number_of_elements(input));
}

// Why the part the one app-model relationship targets must stay when that relationship goes;
// empty when nothing else needs it. A relationships part that cannot be read might target it
// too: conservatively, the part is then kept.
std::string whyNeeded(const opc::Package& package, const opc::Relationship& appModel, const opc::PartName& target) {
  if (target.isRelationshipsPartName()) return "it is a relationships part";
  if (opc::Package::namesContentTypes(target)) return "it holds the content types";
  const auto to = package.getRelationshipsTo(target);
  for (const auto& other : to.relationships) {
    if (other.sourceURI() == appModel.sourceURI() && other.id() == appModel.id()) continue;
    return "the relationship \"" + other.id() + "\" of \"" + other.sourceURI() + "\" targets it too";
  }
  if (!to.unreadable.empty()) {
    const auto& [item, why] = to.unreadable.front();
    return "the relationships part \"" + item + "\" cannot be read (" + why + ") and may target it";
  }
  return {};
}

// The part kept in place of being removed with the app-model relationship, and why.
struct KeptTarget {
  std::string part, why;
};

// Removes the one app-model relationship and, unless the package needs it for something else,
// the part it targets. A target that needs keeping is kept (and returned, for the warning once
// the package is saved), so that this save and every later one succeeds.
std::optional<KeptTarget> removeAppModel(opc::Package& package, const opc::Relationship& old) {
  const opc::Uri targetUri = old.getTargetURI();
  // A target outside the package, or no part name at all, has no part to remove.
  if (old.getTargetMode() == opc::TargetMode::external || !opc::partNameProblem(targetUri.str()).empty()) {
    package.deleteRelationship(old.getID());
    return std::nullopt;
  }
  const opc::PartName target(targetUri);
  if (!package.partExists(target) && !opc::Package::namesContentTypes(target)) {
    // Its part is gone: the relationship is dropped, or no save could ever succeed again.
    package.deleteRelationship(old.getID());
    return std::nullopt;
  }
  const opc::PartName appModelName(APP_MODEL_PART_NAME);
  // The part under the app-model name is replaced where it is: whatever else targets it still
  // finds a part there.
  const std::string why = target == appModelName ? std::string() : whyNeeded(package, old, target);
  if (!why.empty()) {
    package.deleteRelationship(old.getID());
    return KeptTarget{target.str(), why};
  }
  const std::shared_ptr<opc::Part> oldPart = package.getPart(target);
  package.deleteRelationship(old.getID());
  package.deletePart(opc::PartName(old.getTargetURI()));
  return std::nullopt;
}

}  // namespace

// The objects are scoped locals declared in the order they are made, so that every way out
// releases them in reverse: on success that is the core-properties copy, the input stream, the
// data-file path, the part, the relationship list, the manager, the package and last the
// physical package. Until close succeeds the package file is untouched.
void setScreenForgeDataCommand(int, hvArray*[], int, const hvArray* inputs[]) {
  const std::u16string packagePath = textInput(inputs[1]);
  opc::ZipPhysicalPackage physical(packagePath, true);  // true: a missing file is a new package
  opc::Package package(physical);
  opc::CorePropertiesManager coreManager(package);
  package.open(opc::OpenMode::readWrite);

  const std::vector<opc::Relationship> appModelRelationships =
      package.getRelationshipsByType(APP_MODEL_RELATIONSHIP_TYPE);
  // With two or more, which one is the app's is unknown: nothing is removed.
  std::optional<KeptTarget> kept;
  if (appModelRelationships.size() == 1) {
    const opc::Relationship old = appModelRelationships.front();
    kept = removeAppModel(package, old);
  }
  // An app-model part that nothing targets (its relationship was lost, or was the dangling one
  // just dropped) is replaced, or no save could ever create it again. A relationships part that
  // cannot be read does not stop that: the part is replaced under its name, which any target
  // still finds.
  const opc::PartName appModelName(APP_MODEL_PART_NAME);
  if (appModelRelationships.size() <= 1 && package.partExists(appModelName) &&
      package.getRelationshipsTo(appModelName).relationships.empty()) {
    package.deletePart(appModelName);
  }

  const std::shared_ptr<opc::Part> part =
      package.createPart(opc::PartName(APP_MODEL_PART_NAME), opc::ContentType(APP_MODEL_CONTENT_TYPE),
                         opc::StandardPartInfo(opc::CompressionType::normal, 0));

  std::u16string dataPath = textInput(inputs[2]);
  if (!dataPath.empty()) dataPath = make_native_form(dataPath, true);
  if (native_path_problem(dataPath)) raiseCannotReadDataFile(dataPath);
  // Opened once, and never waited on (a FIFO); the part takes the file whole, and its bytes are
  // read when the package is written, so that its size costs no memory.
  opc::FileInputStream input(make_native_access_form(dataPath));
  if (!opc::StreamHelper::copyStreamToStream(input, *part->getOutputStream())) {
    if (input.notRegular()) raiseDataFileNotRegular(dataPath, input.content()->problem());
    raiseCannotReadDataFile(dataPath);
  }

  package.createInternalRelationship(APP_MODEL_RELATIONSHIP_TYPE, part->getName().getURI(), u"");

  opc::CoreProperties coreProperties = coreManager.getCoreProperties();
  coreProperties.setLastModifiedTime(opc::CoreProperties::getCurrentTime());
  coreManager.setCoreProperties(coreProperties);

  package.close(false);
  if (kept) warnAppModelTargetKept(packagePath, kept->part, kept->why);
}

}  // namespace packsaver
