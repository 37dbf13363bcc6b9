// The parameters as JSON, in the form of the "parameters" object that
// "velmar check --json" prints:
//   {"width", "height", "rotation", "sphere_radius", "projection_distance",
//    "keystone": [[Ax, Ay], [Bx, By], [Cx, Cy]], "shear": [x, y], "scale": [x, y]}
#ifndef VELMAR_TOOL_PARAM_JSON_H
#define VELMAR_TOOL_PARAM_JSON_H

#include "VelmarFit.h"

#include <string>

namespace velmar
{
namespace tool
{

// Which of the fifteen values a JSON text gave, by index of the name table.
struct SJsonValues
{
    bool bGiven[15] = {};
    velmar::fit::SConfiguration values;
};

// Reads strText: either the "parameters" object itself, or an object that
// holds one under "parameters" (the whole output of check --json; its other
// members are ignored). Any subset of the keys may be given. Integers must
// be whole numbers in the 32-bit range; reals are rounded to the nearest
// float from their decimal text, as the parameter reader rounds. False with
// a message for text that is not JSON, an unknown key, a value of the wrong
// type or shape, or a number out of range.
bool ParseParamJson(const std::string& strText, SJsonValues& json, std::string& strError);

} // namespace tool
} // namespace velmar

#endif
