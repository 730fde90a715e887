// Where the app's design data lives in its package: part name, content type, relationship type.
#pragma once

#include <string_view>

namespace packsaver {

inline constexpr std::u16string_view APP_MODEL_PART_NAME = u"/screenforge/appModel.vdat";
inline constexpr std::u16string_view APP_MODEL_CONTENT_TYPE =
    u"application/vnd.quorin.veltra.screenForge.appModel+vdat";

// The host part of the relationship type: a constant of the module, since the type is what
// other tools look the part up by.
inline constexpr std::u16string_view appModelSchemaHost = u"schemas.quorin.com";

inline constexpr std::u16string_view APP_MODEL_RELATIONSHIP_TYPE =
    u"http://schemas.quorin.com/screenForge/app/2014/relationships/appModel";
static_assert(APP_MODEL_RELATIONSHIP_TYPE.substr(7, appModelSchemaHost.size()) == appModelSchemaHost);
static_assert(APP_MODEL_RELATIONSHIP_TYPE.substr(7 + appModelSchemaHost.size()) ==
              u"/screenForge/app/2014/relationships/appModel");

}  // namespace packsaver
