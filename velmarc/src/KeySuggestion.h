// The key suggestions of the load report (KeySuggestion.cpp).
#ifndef VELMARC_KEY_SUGGESTION_H
#define VELMARC_KEY_SUGGESTION_H

namespace velmar
{

// The library's key (an index of kParamNames) that an unknown key in
// pszSection is probably meant to be: the same name in the other section,
// else the nearest name within a third of its length (at least one
// character); -1 when none is close. Names are GBK, compared as the reader
// matches them.
int SuggestKey(const char* pszSection, const char* pszKey);

// The two GBK names match as the reader matches them: their folded forms are
// equal.
bool NamesMatch(const char* pszA, const char* pszB);

} // namespace velmar

#endif
