/*
 * Packs a plugin's CLSID and a command text into one flat byte block, and unpacks such a block
 * again. The reader compares the size and the text offset with the bytes it was given before it
 * reads there, then takes the UTF-16 or the ANSI path by the low byte of the encoding. It fills
 * the outputs as its last step, so a failure on either path leaves them cleared.
 */
#include "CommandRecord.h"
#include <string.h>

std::vector<BYTE> BuildPluginCommandRecord(REFCLSID clsid, LPCWSTR text)
{
    const size_t length = text ? wcslen(text) : 0;
    // The extra WCHAR of the zero-filled vector is the terminating NUL: "open,x" takes 24 + 7 * 2
    // = 38 bytes.
    std::vector<BYTE> record(sizeof(PluginCommandRecord) + (length + 1) * sizeof(WCHAR), 0);
    PluginCommandRecord head = {};
    head.clsid = clsid;
    head.encoding = PLUGINCOMMAND_UTF16;
    head.textOffset = sizeof(PluginCommandRecord);
    memcpy(record.data(), &head, sizeof(head));
    if (length)
        memcpy(record.data() + sizeof(head), text, length * sizeof(WCHAR));
    return record;
}

bool ReadPluginCommandRecord(const void* data, DWORD size, CLSID& clsid, std::wstring& text)
{
    clsid = GUID_NULL;
    text.clear();
    if (!data || size < sizeof(PluginCommandRecord))
        return false;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    PluginCommandRecord head;
    memcpy(&head, bytes, sizeof(head));
    // An offset equal to size passes and leaves 0 bytes available, so both searches below end
    // without a NUL.
    if (head.textOffset > size)
        return false;
    const BYTE* first = bytes + head.textOffset;
    const size_t available = size - head.textOffset;

    if (LOBYTE(head.encoding) != PLUGINCOMMAND_ANSI)
    {
        // The text may sit at an odd offset: read it by copying, not through a WCHAR pointer.
        const size_t maxChars = available / sizeof(WCHAR);
        std::wstring found;
        for (size_t i = 0; i < maxChars; ++i)
        {
            WCHAR ch;
            memcpy(&ch, first + i * sizeof(WCHAR), sizeof(WCHAR));
            if (ch == L'\0')
            {
                clsid = head.clsid;
                text.swap(found);
                return true;
            }
            found.push_back(ch);
        }
        return false;
    }

    const void* nul = memchr(first, 0, available);
    if (!nul)
        return false;
    const int bytesOfText = static_cast<int>(static_cast<const BYTE*>(nul) - first);
    std::wstring converted;
    if (bytesOfText > 0)
    {
        const LPCSTR ansi = reinterpret_cast<LPCSTR>(first);
        // The first call measures, the second converts. The length leaves out the NUL, so the
        // string gets no extra character; empty text skips both calls, which reject a length of 0.
        const int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, ansi, bytesOfText, nullptr, 0);
        if (chars <= 0)
            return false;
        converted.resize(chars);
        MultiByteToWideChar(CP_THREAD_ACP, 0, ansi, bytesOfText, &converted[0], chars);
    }
    clsid = head.clsid;
    text.swap(converted);
    return true;
}
