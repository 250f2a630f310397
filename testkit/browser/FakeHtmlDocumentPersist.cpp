// A fake page's document takes a text from a stream, as a browser's document does when a host
// shows its own HTML: the bytes are logged and, read as UTF-8 (with or without its mark), they
// become the page's tree.
#include "FakeHtmlDocument.h"

#include <vector>

namespace testkit {

STDMETHODIMP CFakeHtmlDocument::InitNew()
{
    Log(L"IPersistStreamInit.InitNew");
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::Load(LPSTREAM pStm)
{
    if (pStm == NULL) {
        Log(L"IPersistStreamInit.Load");
        return E_POINTER;
    }
    std::vector<BYTE> bytes;
    BYTE buffer[4096];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = pStm->Read(buffer, sizeof buffer, &read);
        if (FAILED(hr)) return hr;
        bytes.insert(bytes.end(), buffer, buffer + read);
        if (read == 0 || hr == S_FALSE) break;
    }
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring hex;
    for (BYTE b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    Log(L"IPersistStreamInit.Load " + hex);
    size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    std::wstring text;
    if (bytes.size() > start) {
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data() + start),
                                            static_cast<int>(bytes.size() - start), NULL, 0);
        text.resize(n > 0 ? n : 0);
        if (n > 0)
            ::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data() + start),
                                  static_cast<int>(bytes.size() - start), &text[0], n);
    }
    if (m_tree) m_tree->m_document = nullptr;
    m_tree = CHtmlTree::Parse(text);
    m_tree->m_document = this;
    return S_OK;
}

} // namespace testkit
