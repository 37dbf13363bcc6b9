// TEMPORARY STUB, to be replaced by the real reader.
#include "Orvane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class COrvaneData
{
public:
    struct SEntry { std::string strSection, strKey, strValue; };
    std::vector<SEntry> entries;
    bool bLoaded = false;
};

static std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

COrvane::COrvane(char* pszFileName) : m_pData(new COrvaneData)
{
    FILE* pFile = std::fopen(pszFileName, "rb");
    if (!pFile) return;
    std::string strText;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pFile)) > 0) strText.append(buf, n);
    m_pData->bLoaded = !std::ferror(pFile);
    std::fclose(pFile);
    std::string strSection;
    size_t pos = 0;
    while (pos <= strText.size()) {
        size_t e = strText.find('\n', pos);
        if (e == std::string::npos) e = strText.size();
        std::string line = Trim(strText.substr(pos, e - pos));
        pos = e + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') { strSection = line.substr(1, line.find(']') - 1); continue; }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        m_pData->entries.push_back({strSection, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
}

COrvane::~COrvane() { delete m_pData; }
bool COrvane::IsLoaded() { return m_pData->bLoaded; }

EOrvaneEncoding COrvane::GetEncoding() { return kEncodingGbk; }

bool COrvane::GetText(const char* pszSection, const char* pszKey, const char*& pszValue)
{
    for (auto& e : m_pData->entries)
        if (e.strSection == pszSection && e.strKey == pszKey) { pszValue = e.strValue.c_str(); return true; }
    return false;
}

bool COrvane::GetInt(const char* pszSection, const char* pszKey, int& nValue)
{
    const char* psz;
    if (!GetText(pszSection, pszKey, psz) || !*psz) return false;
    nValue = std::atoi(psz);
    return true;
}

bool COrvane::GetFloat(const char* pszSection, const char* pszKey, float& fValue)
{
    const char* psz;
    if (!GetText(pszSection, pszKey, psz) || !*psz) return false;
    fValue = std::strtof(psz, nullptr);
    return true;
}
