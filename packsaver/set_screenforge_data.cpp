// "setScreenForgeData": the app's design data file becomes the app-model part of its package.
#include <fstream>
#include <memory>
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

// The part the one app-model relationship targets is removed with it, unless the package needs
// it for something else: then the save is refused before anything is removed.
void refuseNeededTarget(const opc::Package& package, const std::u16string& packagePath,
                        const opc::Relationship& appModel, const opc::PartName& target) {
  if (target.isRelationshipsPartName())
    raiseAppModelTargetNeeded(packagePath, target.str(), "it is a relationships part");
  if (opc::Package::namesContentTypes(target))
    raiseAppModelTargetNeeded(packagePath, target.str(), "it holds the content types");
  for (const auto& other : package.getRelationshipsTo(target)) {
    if (other.sourceURI() == appModel.sourceURI() && other.id() == appModel.id()) continue;
    raiseAppModelTargetNeeded(
        packagePath, target.str(),
        "the relationship \"" + other.id() + "\" of \"" + other.sourceURI() + "\" targets it too");
  }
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
  if (appModelRelationships.size() == 1) {
    const opc::Relationship old = appModelRelationships.front();
    const opc::PartName target(old.getTargetURI());
    refuseNeededTarget(package, packagePath, old, target);
    if (package.partExists(target)) {
      const std::shared_ptr<opc::Part> oldPart = package.getPart(target);
      package.deleteRelationship(old.getID());
      package.deletePart(opc::PartName(old.getTargetURI()));
    } else {
      // Its part is gone: the relationship is dropped, or no save could ever succeed again.
      package.deleteRelationship(old.getID());
    }
  }
  // An app-model part that nothing targets (its relationship was lost, or was the dangling one
  // just dropped) is replaced, or no save could ever create it again.
  const opc::PartName appModelName(APP_MODEL_PART_NAME);
  if (appModelRelationships.size() <= 1 && package.partExists(appModelName) &&
      package.getRelationshipsTo(appModelName).empty()) {
    package.deletePart(appModelName);
  }

  const std::shared_ptr<opc::Part> part =
      package.createPart(opc::PartName(APP_MODEL_PART_NAME), opc::ContentType(APP_MODEL_CONTENT_TYPE),
                         opc::StandardPartInfo(opc::CompressionType::normal, 0));

  std::u16string dataPath = textInput(inputs[2]);
  if (!dataPath.empty()) dataPath = make_native_form(dataPath, true);
  if (native_path_problem(dataPath)) raiseCannotReadDataFile(dataPath);
  std::ifstream input(make_native_access_form(dataPath), std::ios::in | std::ios::binary);
  if (!opc::StreamHelper::copyStreamToStream(input, *part->getOutputStream())) raiseCannotReadDataFile(dataPath);

  package.createInternalRelationship(APP_MODEL_RELATIONSHIP_TYPE, part->getName().getURI(), u"");

  opc::CoreProperties coreProperties = coreManager.getCoreProperties();
  coreProperties.setLastModifiedTime(opc::CoreProperties::getCurrentTime());
  coreManager.setCoreProperties(coreProperties);

  package.close(false);
}

}  // namespace packsaver
