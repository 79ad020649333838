// The fields of the Miscellaneous page.
#include "app/pages/PPMiscellaneousModel.h"

// Ties each control id to a model member through a member pointer, so that the page loads and
// saves all edits in one loop; a false flag exempts the compensation codes from the length limit
// on saving.
const PPMiscellaneousModel::Field PPMiscellaneousModel::kFields[kFieldCount] = {
    {1039, &PPMiscellaneousModel::CoolantOff, true},
    {1043, &PPMiscellaneousModel::CoolantMist, true},
    {1049, &PPMiscellaneousModel::CoolantTap, true},
    {1041, &PPMiscellaneousModel::CoolantOn, true},
    {1042, &PPMiscellaneousModel::CoolantFlood, true},
    {1047, &PPMiscellaneousModel::CoolantThru, true},
    {1046, &PPMiscellaneousModel::CompensationOff, false},
    {1050, &PPMiscellaneousModel::CompensationRight, false},
    {1051, &PPMiscellaneousModel::CompensationLeft, false},
    {1145, &PPMiscellaneousModel::CompensationLength, false},
    {1053, &PPMiscellaneousModel::WorkOffset, true},
};
