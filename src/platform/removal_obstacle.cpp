#include "platform/removal_obstacle.h"

namespace migrel {

std::string_view removalObstacleText(RemovalObstacle obstacle) {
  switch (obstacle) {
    case RemovalObstacle::None:
      break;
    case RemovalObstacle::Attribute:
      return "has the immutable or append-only attribute";
    case RemovalObstacle::FolderAttribute:
      return "lies in a folder with the immutable or append-only attribute";
    case RemovalObstacle::NoPermission:
      return "may not be deleted: no permission to remove it from its folder";
    case RemovalObstacle::InUse:
      return "is open in another program that does not let it be deleted";
    case RemovalObstacle::ReadOnly:
      return "has the read-only attribute";
    case RemovalObstacle::InseparableLink:
      return "is a link that this system cannot remove without removing what it leads to";
    case RemovalObstacle::Unexamined:
      return "cannot be examined";
  }
  return {};
}

}  // namespace migrel
