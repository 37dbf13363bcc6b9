// Fuzzing the JSON reader of write --from-json: the input is the JSON text,
// and a choice from its tail wraps it in nesting past the depth limit or
// pads it past the size cap. Whatever the bytes, the reader answers the
// same twice, refuses what lies beyond its bounds, and a value it accepts
// is the number that a separate parse of the text (nlohmann's own tree)
// holds at that place.
#include "FuzzSupport.h"
#include "ParamJson.h"
#include "VelmarParameters.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

using velmar_fuzz::Require;

namespace
{

const std::size_t kDepthLimit = 64;

// The place of parameter nIndex in a tree, or null.
const nlohmann::json* Place(const nlohmann::json& root, int nIndex)
{
    static const char* const kszKeys[velmar::kParamCount] = {
        "width", "height", "rotation", "sphere_radius", "projection_distance", "keystone", "keystone",
        "keystone", "keystone", "keystone", "keystone", "shear", "shear", "scale", "scale"};
    const auto it = root.find(kszKeys[nIndex]);
    if (it == root.end())
        return nullptr;
    if (nIndex < velmar::kKeystoneAx)
        return &*it;
    if (nIndex >= velmar::kShearX)
        return it->is_array() && it->size() == 2 ? &(*it)[(nIndex - velmar::kShearX) % 2] : nullptr;
    const int nPoint = (nIndex - velmar::kKeystoneAx) / 2;
    if (!it->is_array() || it->size() != 3 || !(*it)[nPoint].is_array() || (*it)[nPoint].size() != 2)
        return nullptr;
    return &(*it)[nPoint][(nIndex - velmar::kKeystoneAx) % 2];
}

int IntValue(const velmar_parameters& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kImageWidth: return values.width;
    case velmar::kImageHeight: return values.height;
    case velmar::kSphereRadius: return values.sphere_radius;
    case velmar::kProjDistance: return values.projection_distance;
    default: return values.keystone[nIndex - velmar::kKeystoneAx];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    velmar_fuzz::CInputTail tail(pData, nSize);
    const unsigned nMode = tail.Byte() % 8;
    std::string strText(reinterpret_cast<const char*>(pData), nSize);
    bool bTooDeep = false;
    bool bTooLarge = false;
    if (nMode == 1 || nMode == 2)
    {
        // Wrapped in arrays inside a member: ignored by name ("x") or at a
        // place of the parameters ("keystone").
        const std::size_t nLevels = tail.Byte() + tail.Byte();
        strText = std::string(nMode == 1 ? "{\"x\": " : "{\"keystone\": ") + std::string(nLevels, '[') + strText +
                  std::string(nLevels, ']') + "}";
        bTooDeep = nLevels + 1 > kDepthLimit;
    }
    else if (nMode == 3 && tail.Byte() == 0)
    {
        // Past the size cap (rarely: the text is large).
        strText.append(velmar::tool::kMaxJsonBytes + 1 - std::min(strText.size(), velmar::tool::kMaxJsonBytes), ' ');
        bTooLarge = true;
    }

    velmar::tool::SJsonValues first;
    velmar::tool::SJsonValues second;
    std::string strFirst;
    std::string strSecond;
    const bool bFirst = velmar::tool::ParseParamJson(strText, first, strFirst);
    const bool bSecond = velmar::tool::ParseParamJson(strText, second, strSecond);
    Require(bFirst == bSecond && strFirst == strSecond);
    Require(bFirst || !strFirst.empty());
    if (bTooLarge)
        Require(!bFirst && strFirst.compare(0, 12, "larger than ") == 0);
    if (bTooDeep)
        Require(!bFirst);
    if (!bFirst)
        return 0;

    // What the reader accepted is well-formed JSON, an object, and each value
    // it took is a number at its documented place.
    nlohmann::json tree;
    try
    {
        tree = nlohmann::json::parse(strText);
    }
    catch (const nlohmann::json::exception&)
    {
        Require(false);
    }
    Require(tree.is_object());
    const nlohmann::json& root = tree.contains("parameters") ? tree["parameters"] : tree;
    Require(root.is_object());
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        Require(first.bGiven[i] == second.bGiven[i]);
        const nlohmann::json* pValue = Place(root, i);
        if (!first.bGiven[i])
        {
            Require(pValue == nullptr);
            continue;
        }
        Require(pValue != nullptr && pValue->is_number());
        if (velmar::kParamNames[i].eType == velmar::kParamInt)
            Require(pValue->get<double>() == static_cast<double>(IntValue(first.values, i)));
    }
    return 0;
}
