// Identifier text of a BaseMsgID.
#include "libqrfl/base_msg_id.hpp"

namespace qrfl {

std::string BaseMsgID::identifier() const { return component.empty() ? key : component + ":" + key; }

}  // namespace qrfl
