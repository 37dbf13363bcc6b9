// The report of "velmar check" (velmar_check_report): the parameters as
// loading read them, what the library does with them, the errors and the
// warnings, as text for a terminal or as one JSON object. It is made here
// once, from the handle's own diagnostics, for the tool, the Python package
// and every other host; its rule for text on a terminal is a call of its own
// (velmar_terminal_text), for the hosts' messages.
//
// C headers only (and new and delete), like the rest of the C interface.
#include "velmarc.h"

#include "LoadReport.h"
#include "OrvanePrivate.h"
#include "OrvaneText.h"
#include "VelmarFloatEnv.h"
#include "VelmarParameters.h"

#include <stdio.h>
#include <string.h>

namespace
{

using velmar::CTextBuilder;

// A value longer than this is cut in the table (its message below shows it
// whole), so that one long value neither widens the column for everyone nor
// breaks the alignment.
const size_t kMaxValueColumn = 64;
// AppendFitted takes the three columns of this mark out of the width it is given, so a cut text
// together with the mark still fits the column.
const char kszCut[] = "...";
// The part of a value that does not parse that the table quotes.
const size_t kMaxQuotedValue = 12;

// A bit outside this mask makes velmar_check_report return VELMAR_ERROR_FLAGS, so a new flag has
// to be added here before it can be used.
const uint32_t kKnownFlags = VELMAR_REPORT_JSON | VELMAR_REPORT_STRICT | VELMAR_REPORT_WARNINGS;

// Everything the report is made of, read through the handle's own calls.
struct SReportInput
{
    // Kept besides the copies below because duplicates, unknown keys and warnings vary in number:
    // they are fetched one by one from the handle while the report is written. The handle must
    // therefore outlive this structure.
    const velmar_handle* pHandle;
    const char* pszName; // the file's name, any bytes
    velmar_load_info info;
    velmar_parameters params;
    velmar_derived derived;
    // In the order of velmar::kParamNames, so that one index reaches a key's diagnostics here and
    // its unit and gloss there.
    velmar_key aKeys[velmar::kParamCount];
};

// A conversion of nLength bytes into pOut that returns the number of bytes written. The length is
// what counts, so the output needs no terminating zero.
typedef size_t (*PConvert)(const unsigned char* pText, size_t nLength, char* pOut);

// pText converted by pConvert (which grows text at most
// orvane::kJsonTextGrowth times), in pieces that end on a character boundary.
void AppendConverted(CTextBuilder& text, const char* pText, size_t nLength, PConvert pConvert)
{
    const size_t kPiece = 256;
    // A piece ends after the character that reaches kPiece bytes: at most 3 more.
    char aBuffer[(kPiece + 4) * orvane::kJsonTextGrowth];
    // The sequence lengths are worked out on unsigned bytes; a plain char may be signed, which
    // would make bytes from 0x80 up negative.
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(pText);
    size_t nDone = 0;
    while (nDone < nLength)
    {
        size_t nPiece = 0;
        while (nDone + nPiece < nLength && nPiece < kPiece)
        {
            const size_t nChar = orvane::Utf8SequenceLength(pBytes + nDone + nPiece, nLength - nDone - nPiece);
            // A length of 0 means that no valid sequence starts here. The byte then counts as one
            // character, which keeps the loop moving and leaves it to pConvert to decide what
            // becomes of it. The largest piece is 255 bytes plus a sequence of 4, 259 in all,
            // within the 260 the buffer allows for.
            nPiece += nChar == 0 ? 1 : nChar;
        }
        text.Append(aBuffer, pConvert(pBytes + nDone, nPiece, aBuffer));
        nDone += nPiece;
    }
}

// pszText must not be null, since its length is taken with strlen: callers with an optional text
// test it first or pass an empty one.
void AppendSafe(CTextBuilder& text, const char* pszText)
{
    AppendConverted(text, pszText, strlen(pszText), orvane::TerminalSafe);
}

// The text terminal-safe, a double quote inside as \" (without the quotes
// around it).
void AppendQuotedInside(CTextBuilder& text, const char* pszText)
{
    // The quotes are looked for in the converted text, not in the original, so the escaping
    // applies to exactly what will be printed.
    CTextBuilder safe;
    AppendSafe(safe, pszText);
    const char* pSafe = safe.Text();
    size_t nStart = 0;
    for (size_t i = 0; i < safe.Length(); ++i)
    {
        if (pSafe[i] != '"')
            continue;
        // Copies the run before the quote in one go. For a"b the first run is a, then \" is
        // written, nStart moves to the b, and the append after the loop writes that last run.
        text.Append(pSafe + nStart, i - nStart).Append("\\\"");
        nStart = i + 1;
    }
    text.Append(pSafe + nStart, safe.Length() - nStart);
}

// A name or value in double quotes, as every message quotes one.
void AppendQuoted(CTextBuilder& text, const char* pszText)
{
    text.Append("\"");
    AppendQuotedInside(text, pszText);
    text.Append("\"");
}

// Escaping is left to orvane::JsonText, and only the quotes around the text are added here.
// AppendConverted keeps characters whole between its pieces, so an escape is never worked out from
// half a character.
void AppendJsonString(CTextBuilder& text, const char* pszText)
{
    text.Append("\"");
    AppendConverted(text, pszText, strlen(pszText), orvane::JsonText);
    text.Append("\"");
}

// A string, or null where there is none (or it is empty).
void AppendJsonOptional(CTextBuilder& text, const char* pszText)
{
    if (pszText == nullptr || pszText[0] == '\0')
        text.Append("null");
    else
        AppendJsonString(text, pszText);
}

// Columns on the terminal, not bytes: a character of several bytes may take one column, so padding
// by byte length would break the table's alignment.
size_t Width(const char* pText, size_t nLength)
{
    return orvane::DisplayWidth(reinterpret_cast<const unsigned char*>(pText), nLength);
}

size_t Width(const CTextBuilder& text)
{
    return Width(text.Text(), text.Length());
}

// Pads only and never cuts: a text already nWidth columns wide or wider is appended without
// spaces. The listing avoids that case by taking each width from the widest cell first.
void AppendPadded(CTextBuilder& text, const char* pText, size_t nLength, size_t nWidth)
{
    text.Append(pText, nLength);
    for (size_t nUsed = Width(pText, nLength); nUsed < nWidth; ++nUsed)
        text.Append(" ");
}

void AppendPadded(CTextBuilder& text, const CTextBuilder& cell, size_t nWidth)
{
    AppendPadded(text, cell.Text(), cell.Length(), nWidth);
}

// The text cut to at most nWidth columns, whole characters only, with "..."
// where it was cut.
void AppendFitted(CTextBuilder& text, const char* pText, size_t nLength, size_t nWidth)
{
    // A text of exactly nWidth columns stays whole; the mark appears only where something was left
    // out.
    if (Width(pText, nLength) <= nWidth)
    {
        text.Append(pText, nLength);
        return;
    }
    // nWidth must be at least 3, since the subtraction is unsigned and would wrap. The callers
    // pass 64 and 12, which leave 61 and 9 columns for the text before the mark.
    const size_t nRoom = nWidth - (sizeof kszCut - 1);
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(pText);
    size_t nUsed = 0;
    size_t nPos = 0;
    while (nPos < nLength)
    {
        const size_t nSequence = orvane::Utf8SequenceLength(pBytes + nPos, nLength - nPos);
        const size_t nChar = nSequence == 0 ? 1 : nSequence;
        const size_t nCharWidth = Width(pText + nPos, nChar);
        // A character that does not fit entirely ends the text, so the result can be narrower than
        // nWidth: with 9 columns of room and 8 used, a character two columns wide is dropped and
        // the cut text takes 11 columns, not 12. Characters of width 0 after the last that fits
        // are still kept.
        if (nUsed + nCharWidth > nRoom)
            break;
        nUsed += nCharWidth;
        nPos += nChar;
    }
    text.Append(pText, nPos).Append(kszCut);
}

// What the library holds for parameter nIndex.
void AppendSetting(CTextBuilder& text, const velmar_parameters& params, int nIndex)
{
    // The cases must cover every index below the keystone ones, because the default branch takes
    // whatever is left as a keystone coordinate.
    switch (nIndex)
    {
    case velmar::kImageWidth: text.AppendInt(params.width); break;
    case velmar::kImageHeight: text.AppendInt(params.height); break;
    case velmar::kRotateAngle: text.AppendFloat(params.rotation); break;
    case velmar::kSphereRadius: text.AppendInt(params.sphere_radius); break;
    case velmar::kProjDistance: text.AppendInt(params.projection_distance); break;
    case velmar::kShearX: text.AppendFloat(params.shear_x); break;
    case velmar::kShearY: text.AppendFloat(params.shear_y); break;
    case velmar::kScaleX: text.AppendFloat(params.scale_x); break;
    case velmar::kScaleY: text.AppendFloat(params.scale_y); break;
    // The keystone indices follow one another in the order of params.keystone: the index three
    // after kKeystoneAx reads keystone[3]. A parameter added after them would need a case of its
    // own, or it would read past the array.
    default: text.AppendInt(params.keystone[nIndex - velmar::kKeystoneAx]); break;
    }
}

void AppendValueCell(CTextBuilder& text, const SReportInput& input, int nIndex)
{
    const velmar_key& key = input.aKeys[nIndex];
    // A key that was read shows the value the library holds and not the file's spelling, so the
    // table tells what the calculation works with.
    if (key.status == VELMAR_KEY_READ)
    {
        AppendSetting(text, input.params, nIndex);
        return;
    }
    if (key.status == VELMAR_KEY_MISSING)
    {
        text.Append("missing");
    }
    else
    {
        // The text is cut here rather than the whole cell, so that what the
        // library uses stays in view.
        CTextBuilder quoted;
        // Quotes are escaped before the text is measured, so the limit of 12 columns counts the
        // backslashes that are printed as well.
        AppendQuotedInside(quoted, key.text != nullptr ? key.text : "");
        text.Append("does not parse: \"");
        AppendFitted(text, quoted.Text(), quoted.Length(), kMaxQuotedValue);
        text.Append("\"");
    }
    text.Append(" (the library uses ");
    AppendSetting(text, input.params, nIndex);
    text.Append(")");
}

size_t Larger(size_t nA, size_t nB)
{
    return nA > nB ? nA : nB;
}

void AppendListing(CTextBuilder& out, const SReportInput& input)
{
    const int kCount = velmar::kParamCount;
    // Every cell is made before anything is written, because a column's width is known only once
    // its widest cell is. The second loop then prints these same cells without making them again.
    CTextBuilder aSections[kCount];
    CTextBuilder aKeys[kCount];
    CTextBuilder aValues[kCount];
    // The widths start at those of the headings "section", "key", "value" and "unit", so a column
    // of short cells is still as wide as its heading.
    size_t nSectionWidth = 7;
    size_t nKeyWidth = 3;
    size_t nValueWidth = 5;
    size_t nUnitWidth = 4;
    for (int i = 0; i < kCount; ++i)
    {
        AppendSafe(aSections[i], input.aKeys[i].section);
        AppendSafe(aKeys[i], input.aKeys[i].key);
        CTextBuilder value;
        AppendValueCell(value, input, i);
        // The limit rarely touches what the library uses: an unparsable value takes 17 columns up
        // to its opening quote, at most 12 for the text, 20 for the closing quote and the words
        // after it, and 1 for the last parenthesis. That leaves 14 of the 64 for the setting, and
        // -2147483648 needs 11.
        AppendFitted(aValues[i], value.Text(), value.Length(), kMaxValueColumn);
        // Units and glosses come from the library's own table and not from the file, so they are
        // appended without conversion for the terminal.
        const char* pszUnit = velmar::kParamNames[i].pszUnit;
        nUnitWidth = Larger(nUnitWidth, Width(pszUnit, strlen(pszUnit)));
        nSectionWidth = Larger(nSectionWidth, Width(aSections[i]));
        nKeyWidth = Larger(nKeyWidth, Width(aKeys[i]));
        nValueWidth = Larger(nValueWidth, Width(aValues[i]));
    }

    // The heading of the number column is six characters wide, like the rows below it: four from
    // "%4d" and the two spaces after the number.
    out.Append("Parameters, in the order the library reads them:\n   #  ");
    AppendPadded(out, "section", 7, nSectionWidth);
    out.Append("  ");
    AppendPadded(out, "key", 3, nKeyWidth);
    out.Append("  ");
    AppendPadded(out, "value", 5, nValueWidth);
    out.Append("  ");
    AppendPadded(out, "unit", 4, nUnitWidth);
    out.Append("  meaning\n");
    for (int i = 0; i < kCount; ++i)
    {
        char szNumber[16];
        // Numbers count from 1 for the reader, while the C interface's key index counts from 0.
        // The buffer holds any 32-bit int with its sign.
        sprintf(szNumber, "%4d", i + 1);
        const char* pszUnit = velmar::kParamNames[i].pszUnit;
        out.Append(szNumber).Append("  ");
        AppendPadded(out, aSections[i], nSectionWidth);
        out.Append("  ");
        AppendPadded(out, aKeys[i], nKeyWidth);
        out.Append("  ");
        AppendPadded(out, aValues[i], nValueWidth);
        out.Append("  ");
        AppendPadded(out, pszUnit, strlen(pszUnit), nUnitWidth);
        out.Append("  ").Append(velmar::kParamNames[i].pszGloss).Append("\n");
    }
}

// Asks the handle again on every call and goes through the warnings in turn; an entry that cannot
// be read counts as not matching. The keystone text relies on this so that it never contradicts
// the warnings printed further down.
bool HasWarning(const SReportInput& input, int32_t nCode)
{
    for (uint32_t i = 0; i < input.info.warning_count; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        if (velmar_get_warning(input.pHandle, i, &warning) == VELMAR_OK && warning.code == nCode)
            return true;
    }
    return false;
}

// The cases are tried in order and the first that applies ends the text: each later one may assume
// that the image has a size, that the plane exists and that the distance is not 0. Moving the
// heights up, for instance, would describe a plane that A, B and C do not span.
void AppendKeystone(CTextBuilder& out, const SReportInput& input)
{
    const velmar_parameters& params = input.params;
    const velmar_derived& derived = input.derived;
    if (params.width == 0 && params.height == 0)
    {
        out.Append("on: no effect on a 0 x 0 image");
        return;
    }
    if (HasWarning(input, VELMAR_WARNING_KEYSTONE_COLLINEAR))
    {
        out.Append("on: no plane (A, B and C lie on one line), every point stays where it is");
        return;
    }
    if (HasWarning(input, VELMAR_WARNING_PROJECTION_DISTANCE_ZERO))
    {
        out.Append("on: the projection distance is 0, every point stays where it is");
        return;
    }
    double aLift[3];
    for (int i = 0; i < 3; ++i)
        aLift[i] = derived.plane_points[i][2];
    // No warning is consulted for this case, so it is recognised from the heights themselves. The
    // comparison is exact: a height however small counts as a lift and is printed below.
    if (aLift[0] == 0.0 && aLift[1] == 0.0 && aLift[2] == 0.0)
    {
        out.Append("on: A, B and C at height 0, every point stays where it is");
        return;
    }
    out.Append("on: A, B and C at heights ").AppendDouble(aLift[0], 4).Append(", ").AppendDouble(aLift[1], 4)
        .Append(" and ").AppendDouble(aLift[2], 4).Append(" (projection distance ")
        .AppendInt(params.projection_distance).Append(")");
    // A fold is reported in place of the range of factors. Otherwise a minimum of exactly 0 is
    // taken to mean that there is no range to show, and the sentence ends after the projection
    // distance. The continuation line is indented to the column where the stage texts start.
    if (HasWarning(input, VELMAR_WARNING_KEYSTONE_FOLDS))
        out.Append(";\n                the plane reaches the projection point inside the image");
    else if (derived.keystone_factor_min != 0.0)
        out.Append(";\n                it scales points about the centre by ")
            .AppendDouble(derived.keystone_factor_min, 4).Append(" to ")
            .AppendDouble(derived.keystone_factor_max, 4).Append(" over the image");
}

// Missing and unparsable keys count alike. The stages' closing note and the summary line both use
// this count, so they agree on whether the file was complete.
int ProblemCount(const SReportInput& input)
{
    int nCount = 0;
    for (int i = 0; i < velmar::kParamCount; ++i)
        if (input.aKeys[i].status != VELMAR_KEY_READ)
            ++nCount;
    return nCount;
}

void AppendStages(CTextBuilder& out, const SReportInput& input)
{
    const velmar_parameters& params = input.params;
    const velmar_derived& derived = input.derived;
    out.Append("What the library does with them:\n  image         ").AppendInt(params.width).Append(" x ")
        .AppendInt(params.height).Append(", centre (").AppendInt(derived.centre_x).Append(", ")
        .AppendInt(derived.centre_y).Append("), half diagonal ").AppendDouble(derived.half_diagonal, 10)
        .Append("\n");

    out.Append("  rotation      ");
    // Whether a stage is on comes from the derived stage bits, not from a second test of the value
    // here, so the report follows the library. The sign gives only the direction: 15 reads as
    // clockwise, -15 as counterclockwise.
    if ((derived.stages & VELMAR_STAGE_ROTATION) != 0)
        out.Append("on: ").AppendFloat(params.rotation).Append(" degrees about the centre, ")
            .Append(params.rotation > 0.0f ? "clockwise" : "counterclockwise").Append(" on the image\n");
    else
        out.Append("off (angle 0)\n");

    out.Append("  spherical     ");
    // A negative radius is printed with its sign, as it was read, and the note explains it: -500
    // acts like 500.
    if ((derived.stages & VELMAR_STAGE_SPHERICAL) != 0)
        out.Append("on: sphere radius ").AppendInt(params.sphere_radius)
            .Append(params.sphere_radius < 0 ? ", which acts as its magnitude" : "").Append("\n");
    else
        out.Append("off (radius 0)\n");

    out.Append("  keystone      ");
    AppendKeystone(out, input);
    out.Append("\n  shear, scale  read and kept; no stage uses them\n");
    if (ProblemCount(input) > 0)
        out.Append("  (a parameter the file does not give keeps the value the library uses)\n");
}

// The warning lines, each ending with a newline and preceded by pszPrefix:
// the keys and sections given more than once, the keys the library does not
// read, then the library's own warnings. Returns their number.
size_t AppendWarnings(CTextBuilder& out, const SReportInput& input, const char* pszPrefix, size_t nPrefix)
{
    // Counts the lines written, not the entries announced: an entry that cannot be read is skipped
    // on both sides, so the summary's number matches the lines above it.
    size_t nCount = 0;
    for (uint32_t i = 0; i < input.info.duplicate_count; ++i)
    {
        velmar_duplicate duplicate;
        duplicate.struct_size = sizeof duplicate;
        if (velmar_get_duplicate(input.pHandle, i, &duplicate) != VELMAR_OK)
            continue;
        // The names are converted for the terminal before the sentence is built around them,
        // because they come from the file. The builders live until the end of the round, as the
        // sentence reads their text.
        CTextBuilder section;
        CTextBuilder key;
        AppendSafe(section, duplicate.section);
        if (duplicate.key != nullptr)
            AppendSafe(key, duplicate.key);
        out.Append(pszPrefix, nPrefix);
        // A null key is passed on as null and not as an empty text, since it marks an entry about
        // a whole section and calls for another sentence.
        velmar::AppendDuplicateSentence(out, duplicate, section.Text(),
                                        duplicate.key != nullptr ? key.Text() : nullptr);
        out.Append("\n");
        ++nCount;
    }
    for (uint32_t i = 0; i < input.info.unknown_key_count; ++i)
    {
        velmar_unknown_key unknown;
        unknown.struct_size = sizeof unknown;
        if (velmar_get_unknown_key(input.pHandle, i, &unknown) != VELMAR_OK)
            continue;
        CTextBuilder section;
        CTextBuilder key;
        AppendSafe(section, unknown.section);
        AppendSafe(key, unknown.key);
        out.Append(pszPrefix, nPrefix);
        velmar::AppendUnknownKeySentence(out, unknown, section.Text(), key.Text());
        out.Append("\n");
        ++nCount;
    }
    for (uint32_t i = 0; i < input.info.warning_count; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        if (velmar_get_warning(input.pHandle, i, &warning) != VELMAR_OK)
            continue;
        out.Append(pszPrefix, nPrefix);
        AppendSafe(out, warning.message);
        out.Append("\n");
        ++nCount;
    }
    return nCount;
}

// The gloss without its parenthesised note, for a message that puts it in
// parentheses itself.
void AppendShortGloss(CTextBuilder& out, const char* pszGloss)
{
    // A gloss such as "angle (note)" gives "angle"; one without a note is used whole. Only the
    // first " (" is looked for, so everything from there on is dropped.
    const char* pszNote = strstr(pszGloss, " (");
    out.Append(pszGloss, pszNote != nullptr ? static_cast<size_t>(pszNote - pszGloss) : strlen(pszGloss));
}

// Listing and stages come first, then the lines about the file: errors, warnings, the summary and,
// on request, the reason for a strict refusal. The summary needs the number of warnings, so it can
// only be written after them.
void AppendTextReport(CTextBuilder& out, const SReportInput& input, bool bStrict)
{
    out.Append("File: ");
    AppendQuoted(out, input.pszName);
    out.Append("\nEncoding: ").Append(input.info.encoding_name).Append("\n\n");
    AppendListing(out, input);
    out.Append("\n");
    AppendStages(out, input);
    out.Append("\n");

    // Every line about the file starts the same way.
    CTextBuilder about;
    about.Append("velmar check: ");
    AppendQuoted(about, input.pszName);
    about.Append(": ");

    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar_key& key = input.aKeys[i];
        if (key.status == VELMAR_KEY_READ)
            continue;
        out.Append(about.Text(), about.Length()).Append("error: [").Append(key.section).Append("] ")
            .Append(key.key).Append(" (");
        AppendShortGloss(out, velmar::kParamNames[i].pszGloss);
        out.Append(") ");
        if (key.status == VELMAR_KEY_MISSING)
        {
            out.Append("is missing");
        }
        else
        {
            out.Append("does not parse: ");
            // Quoted whole here, unlike in the table, where the same value may have been cut to a
            // few columns.
            AppendQuoted(out, key.text != nullptr ? key.text : "");
        }
        out.Append("\n");
    }
    CTextBuilder warningPrefix;
    warningPrefix.Append(about.Text(), about.Length()).Append("warning: ");
    // The prefix holds the file's name already converted and quoted, so AppendWarnings copies it
    // as it is; converting it again could change its escapes.
    const size_t nWarnings = AppendWarnings(out, input, warningPrefix.Text(), warningPrefix.Length());

    const int nProblems = ProblemCount(input);
    out.Append(about.Text(), about.Length());
    // With no problems the line gives the total alone; with two it reads "2 of" the total.
    // Warnings do not change this part, since a file can be read completely and still have some.
    if (nProblems == 0)
        out.Append("all ").AppendInt(velmar::kParamCount).Append(" parameters read");
    else
        out.AppendInt(nProblems).Append(" of ").AppendInt(velmar::kParamCount)
            .Append(" parameters missing or unreadable");
    if (nWarnings == 0)
        out.Append(", no warnings\n");
    else
        out.Append(", ").AppendInt(static_cast<int64_t>(nWarnings))
            .Append(nWarnings == 1 ? " warning\n" : " warnings\n");
    // What a strict load (VELMAR_LOAD_STRICT) names as its reason.
    const char* pszFirst = velmar_load_message(input.pHandle);
    // An empty message means that there is nothing to refuse, so a good file gets no extra line
    // even when the strict flag is set.
    if (bStrict && pszFirst[0] != '\0')
    {
        out.Append(about.Text(), about.Length()).Append("strict loading refuses it: ");
        AppendSafe(out, pszFirst);
        out.Append("\n");
    }
}

const char* KeyStatusName(int32_t nStatus)
{
    // Any status other than the two named, not just VELMAR_KEY_MISSING, comes out as "missing"; a
    // new status needs its own case.
    switch (nStatus)
    {
    case VELMAR_KEY_READ: return "read";
    case VELMAR_KEY_UNPARSABLE: return "unparsable";
    default: return "missing";
    }
}

const char* JsonBool(bool bValue)
{
    return bValue ? "true" : "false";
}

// A list's items go one a line between "[" and "]"; an empty list is "[]".
void OpenJsonItem(CTextBuilder& out, bool& bFirst)
{
    // The comma goes before an item and not after it, because whether another item follows is not
    // known: entries that cannot be read are skipped, and a comma written ahead would then be left
    // over, which JSON does not allow.
    out.Append(bFirst ? "\n    " : ",\n    ");
    bFirst = false;
}

// bFirst still being true means that OpenJsonItem was never called, so the bracket closes on the
// same line as "[]". bLast leaves out the comma for the last member of the object.
void CloseJsonList(CTextBuilder& out, bool bFirst, bool bLast)
{
    if (bFirst)
        out.Append(bLast ? "]\n" : "],\n");
    else
        out.Append(bLast ? "\n  ]\n" : "\n  ],\n");
}

// Unlike the text report, duplicates and unknown keys get lists of their own, and "warnings" holds
// only the library's. A program that wants the text report's number of warnings has to add up the
// three lists.
void AppendJsonReport(CTextBuilder& out, const SReportInput& input)
{
    const velmar_parameters& params = input.params;
    out.Append("{\n  \"file\": ");
    AppendJsonString(out, input.pszName);
    out.Append(",\n  \"encoding\": ");
    AppendJsonString(out, input.info.encoding_name);
    out.Append(",\n  \"parameters\": {\"width\": ").AppendInt(params.width).Append(", \"height\": ")
        .AppendInt(params.height).Append(", \"rotation\": ").AppendFloat(params.rotation)
        .Append(", \"sphere_radius\": ").AppendInt(params.sphere_radius).Append(", \"projection_distance\": ")
        .AppendInt(params.projection_distance).Append(", \"keystone\": [");
    // The six coordinates become three pairs, one a point: entries 0 and 1, then 2 and 3, then 4
    // and 5.
    for (int i = 0; i < 3; ++i)
        out.Append(i > 0 ? ", [" : "[").AppendInt(params.keystone[2 * i]).Append(", ")
            .AppendInt(params.keystone[2 * i + 1]).Append("]");
    out.Append("], \"shear\": [").AppendFloat(params.shear_x).Append(", ").AppendFloat(params.shear_y)
        .Append("], \"scale\": [").AppendFloat(params.scale_x).Append(", ").AppendFloat(params.scale_y)
        .Append("]},\n");

    out.Append("  \"keys\": [");
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar_key& key = input.aKeys[i];
        // The list always holds kParamCount entries and none is skipped, so the index is enough to
        // place the commas and the helpers for open-ended lists are not needed.
        out.Append(i > 0 ? ",\n    {\"section\": " : "\n    {\"section\": ");
        AppendJsonString(out, key.section);
        out.Append(", \"key\": ");
        AppendJsonString(out, key.key);
        out.Append(", \"status\": \"").Append(KeyStatusName(key.status)).Append("\"");
        // A missing key has no place in the file, so its object has neither "text" nor "line"; a
        // reader must look at "status" before asking for them.
        if (key.status != VELMAR_KEY_MISSING)
        {
            out.Append(", \"text\": ");
            AppendJsonString(out, key.text != nullptr ? key.text : "");
            out.Append(", \"line\": ").AppendInt(key.line);
        }
        out.Append("}");
    }
    out.Append("\n  ],\n");

    out.Append("  \"duplicates\": [");
    bool bFirst = true;
    for (uint32_t i = 0; i < input.info.duplicate_count; ++i)
    {
        velmar_duplicate duplicate;
        duplicate.struct_size = sizeof duplicate;
        if (velmar_get_duplicate(input.pHandle, i, &duplicate) != VELMAR_OK)
            continue;
        // Opened only after the entry was read, so that a failed call leaves neither a comma nor
        // half an object behind.
        OpenJsonItem(out, bFirst);
        out.Append("{\"section\": ");
        AppendJsonString(out, duplicate.section);
        out.Append(", \"key\": ");
        AppendJsonOptional(out, duplicate.key);
        out.Append(", \"lines\": [").AppendInt(duplicate.first_line).Append(", ").AppendInt(duplicate.repeat_line)
            .Append("], \"count\": ").AppendInt(duplicate.count).Append("}");
    }
    CloseJsonList(out, bFirst, false);

    out.Append("  \"unknown_keys\": [");
    // Each list has to start with the flag true again; left over from the list before, it would
    // put a comma in front of the first item.
    bFirst = true;
    for (uint32_t i = 0; i < input.info.unknown_key_count; ++i)
    {
        velmar_unknown_key unknown;
        unknown.struct_size = sizeof unknown;
        if (velmar_get_unknown_key(input.pHandle, i, &unknown) != VELMAR_OK)
            continue;
        OpenJsonItem(out, bFirst);
        out.Append("{\"section\": ");
        AppendJsonString(out, unknown.section);
        out.Append(", \"key\": ");
        AppendJsonString(out, unknown.key);
        out.Append(", \"line\": ").AppendInt(unknown.line).Append(", \"suggestion\": ");
        AppendJsonOptional(out, unknown.suggestion);
        out.Append("}");
    }
    CloseJsonList(out, bFirst, false);

    const uint32_t nStages = input.derived.stages;
    out.Append("  \"stages\": {\"rotation\": ").Append(JsonBool((nStages & VELMAR_STAGE_ROTATION) != 0))
        .Append(", \"spherical\": ").Append(JsonBool((nStages & VELMAR_STAGE_SPHERICAL) != 0))
        .Append(", \"keystone\": ").Append(JsonBool((nStages & VELMAR_STAGE_KEYSTONE) != 0)).Append("},\n");

    out.Append("  \"warnings\": [");
    bFirst = true;
    for (uint32_t i = 0; i < input.info.warning_count; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        if (velmar_get_warning(input.pHandle, i, &warning) != VELMAR_OK)
            continue;
        OpenJsonItem(out, bFirst);
        out.Append("{\"code\": ");
        AppendJsonString(out, warning.name);
        out.Append(", \"message\": ");
        AppendJsonString(out, warning.message);
        out.Append("}");
    }
    CloseJsonList(out, bFirst, true);
    out.Append("}\n");
}

// Reads what the report needs; VELMAR_ERROR_NO_FILE when the handle holds
// no file's diagnostics.
int32_t ReadInput(const velmar_handle* pHandle, const char* pszName, SReportInput& input)
{
    // Only the pointers are kept, so the handle and the name must stay valid until the report is
    // finished.
    input.pHandle = pHandle;
    input.pszName = pszName;
    input.info.struct_size = sizeof input.info;
    input.params.struct_size = sizeof input.params;
    input.derived.struct_size = sizeof input.derived;
    // The count is compared before any key is read, because aKeys has a fixed size and every later
    // loop runs over all of it. The size of each structure is set before the call that fills it.
    if (velmar_get_load_info(pHandle, &input.info) != VELMAR_OK ||
        input.info.key_count != static_cast<uint32_t>(velmar::kParamCount))
        return VELMAR_ERROR_NO_FILE;
    velmar_get_parameters(pHandle, &input.params);
    velmar_get_derived(pHandle, &input.derived);
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        input.aKeys[i].struct_size = sizeof input.aKeys[i];
        if (velmar_get_key(pHandle, static_cast<uint32_t>(i), &input.aKeys[i]) != VELMAR_OK)
            return VELMAR_ERROR_NO_FILE;
    }
    return VELMAR_OK;
}

// The length of the zero-terminated name, or nMax + 1 when it is longer than
// nMax bytes (not read beyond that).
size_t BoundedLength(const char* pszText, size_t nMax)
{
    // Reads at most nMax + 1 bytes. With nMax 3, "abc" gives 3 and "abcd" gives 4 without a look
    // at what follows, so a caller tells a name that is too long by a result above nMax.
    size_t nLength = 0;
    while (nLength <= nMax && pszText[nLength] != '\0')
        ++nLength;
    return nLength;
}

} // namespace

namespace
{

// The text's length and whether it fits: the convention of both calls.
int32_t Deliver(const CTextBuilder& text, char* pBuffer, size_t nCapacity, size_t* pLength)
{
    *pLength = text.Length();
    // The capacity has to include the terminating zero: a text of 10 bytes needs 11. The length is
    // stored before this test, so a call that fails here still tells the caller how much to
    // allocate, and nothing is written to the buffer.
    if (nCapacity <= text.Length())
        return VELMAR_ERROR_BUFFER_TOO_SMALL;
    memcpy(pBuffer, text.Text(), text.Length() + 1);
    return VELMAR_OK;
}

} // namespace

extern "C" {

// Builds the whole report in memory and then hands it over, so asking for the size first and
// fetching the text second does the work twice. Except where length itself is null, *length is 0
// after every failure but a buffer that is too small.
int32_t VELMAR_CALL velmar_check_report(const velmar_handle* handle, const char* file_name, uint32_t flags,
                                        char* buffer, size_t capacity, size_t* length)
{
    if (length == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    *length = 0;
    // A null buffer is accepted together with capacity 0, which is how a caller asks for the
    // length alone.
    if (handle == nullptr || file_name == nullptr || (buffer == nullptr && capacity > 0))
        return VELMAR_ERROR_NULL_ARGUMENT;
    const bool bJson = (flags & VELMAR_REPORT_JSON) != 0;
    const bool bWarnings = (flags & VELMAR_REPORT_WARNINGS) != 0;
    // JSON and the bare warnings each stand alone, while strict goes only with the text report:
    // JSON with strict is refused and not quietly ignored. No flags at all give the text report.
    if ((flags & ~kKnownFlags) != 0 || (bJson && flags != VELMAR_REPORT_JSON) ||
        (bWarnings && flags != VELMAR_REPORT_WARNINGS))
        return VELMAR_ERROR_FLAGS;
    if (BoundedLength(file_name, VELMAR_REPORT_MAX_NAME) > VELMAR_REPORT_MAX_NAME)
        return VELMAR_ERROR_INVALID_PATH;
    // An exception must not leave a function with C linkage that callers in other languages use,
    // so everything that allocates happens inside this block.
    try
    {
        // The float and double texts are the library's whatever the host's
        // floating-point settings.
        const velmar::CFloatEnvGuard guard;
        SReportInput input;
        const int32_t nStatus = ReadInput(handle, file_name, input);
        if (nStatus != VELMAR_OK)
            return nStatus;
        CTextBuilder report;
        if (bJson)
            AppendJsonReport(report, input);
        else if (bWarnings)
            AppendWarnings(report, input, "", 0);
        else
            AppendTextReport(report, input, (flags & VELMAR_REPORT_STRICT) != 0);
        // Still inside the guard's scope and the try block. The warnings alone may be an empty
        // text, which needs a capacity of 1 for its terminating zero.
        return Deliver(report, buffer, capacity, length);
    }
    catch (...)
    {
        // The library's sources throw nothing but std::bad_alloc.
        *length = 0;
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

// Follows the same order of checks and the same convention for length and buffer as
// velmar_check_report, so a host can use one helper for both.
int32_t VELMAR_CALL velmar_terminal_text(const char* text, uint32_t flags, char* buffer, size_t capacity,
                                         size_t* length)
{
    if (length == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    *length = 0;
    if (text == nullptr || (buffer == nullptr && capacity > 0))
        return VELMAR_ERROR_NULL_ARGUMENT;
    if ((flags & ~VELMAR_TEXT_QUOTED) != 0)
        return VELMAR_ERROR_FLAGS;
    // The limit of the report's file name holds for every text given here; a longer one is refused
    // whole, not cut.
    if (BoundedLength(text, VELMAR_REPORT_MAX_NAME) > VELMAR_REPORT_MAX_NAME)
        return VELMAR_ERROR_INVALID_PATH;
    try
    {
        CTextBuilder safe;
        if ((flags & VELMAR_TEXT_QUOTED) != 0)
            AppendQuoted(safe, text);
        else
            AppendSafe(safe, text);
        return Deliver(safe, buffer, capacity, length);
    }
    catch (...)
    {
        *length = 0;
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

} // extern "C"
