// What the two fuzz harnesses share: their own scratch folder, the input
// written as "CorrectPara.ini" there, choices taken from the input's tail,
// and the check that turns a broken invariant into a finding.
#ifndef VELMAR_FUZZ_SUPPORT_H
#define VELMAR_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

namespace velmar_fuzz
{

// The file name that the library and the harnesses open, as writable text
// for the reader's constructor.
extern char g_szParamFile[];

// A broken invariant aborts: libFuzzer reports it and keeps the input.
void Require(bool bCondition);

// Makes a fresh folder the current one, once per process: ReadInitPara opens
// "CorrectPara.ini" in the current folder. The folder is removed at exit.
void EnterScratchFolder();

// Writes the bytes as the parameter file; removes it.
void WriteParamFile(const uint8_t* pData, size_t nSize);
void RemoveParamFile();

// Choices read from the end of the input backward, so that the front stays
// the file's text and mutations of it keep their meaning. Past the start
// every choice is 0.
class CInputTail
{
public:
    CInputTail(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nLeft(nSize) {}
    unsigned Byte();
    uint32_t Word();

private:
    const uint8_t* m_pData;
    size_t m_nLeft;
};

} // namespace velmar_fuzz

#endif
