#include "Model/Profile.h"

// Filled by the comparison code: until then every item keeps the skip action,
// so nothing is transferred, and the tree does not count as judged.
bool Profile::buildFileList()
{
    setState(ProfileStateBuildingFileList);
    setState(ProfileStateFileListBuilt);
    return false;
}
