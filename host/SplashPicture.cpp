/*
 * Decodes the splash PNG from a module's resources into bottom-up, premultiplied 32-bit pixels,
 * ahead of time on a second thread where possible. Start launches the work and Take collects it,
 * or decodes on the calling thread if nothing suitable is ready. The thread writes the result
 * members without a lock, so they may be read only after Join. GDI+ must be running from before
 * Start until the thread has been joined.
 */
#include "SplashPicture.h"

#include <objidl.h>
#include <gdiplus.h>

#include <string.h>

#include "resource.h"

CSplashPicture::~CSplashPicture()
{
    Join();
}

void CSplashPicture::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CSplashPicture::Start(HMODULE hModule)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // waited for first.
    Join();
    m_hStarted = hModule;
    m_started = true;
    m_ok = FALSE;
    try {
        m_thread = std::thread([this, hModule] {
            // The decoders may be COM objects; this thread has no other use for COM.
            const HRESULT hrCom = ::CoInitializeEx(NULL, COINIT_MULTITHREADED);
            m_ok = Decode(hModule, &m_pixels, &m_cx, &m_cy);
            if (SUCCEEDED(hrCom))
                ::CoUninitialize();
        });
    } catch (...) {
        // If no thread could be created, Take finds nothing started and decodes by itself.
        m_started = false;
    }
}

BOOL CSplashPicture::Take(HMODULE hModule, std::vector<BYTE>* pPixels, int* pcx, int* pcy)
{
    if (m_started && m_hStarted == hModule) {
        Join();
        // A result is handed out once; a second Take without a new Start decodes afresh.
        m_started = false;
        if (m_ok) {
            pPixels->swap(m_pixels);
            *pcx = m_cx;
            *pcy = m_cy;
            m_pixels.clear();
            return TRUE;
        }
        // Decoded on this thread once more: the other thread may have lacked what the decoder
        // needs there.
    }
    // A run for another module is still waited for, and its result is not used.
    Join();
    m_started = false;
    return Decode(hModule, pPixels, pcx, pcy);
}

BOOL CSplashPicture::Decode(HMODULE hModule, std::vector<BYTE>* pPixels, int* pcx, int* pcy)
{
    HMODULE hResModule = hModule ? hModule : ::GetModuleHandleW(NULL);
    HRSRC hRes = ::FindResourceW(hResModule, MAKEINTRESOURCEW(IDR_SPLASH_PNG), L"PNG");
    if (hRes == NULL)
        return FALSE;
    DWORD cb = ::SizeofResource(hResModule, hRes);
    HGLOBAL hResData = ::LoadResource(hResModule, hRes);
    const void* pResData = hResData ? ::LockResource(hResData) : NULL;
    if (pResData == NULL || cb == 0)
        return FALSE;

    HGLOBAL hMem = ::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (hMem == NULL)
        return FALSE;
    void* pMem = ::GlobalLock(hMem);
    if (pMem == NULL) {
        ::GlobalFree(hMem);
        return FALSE;
    }
    // The stream needs a movable global block that it can own, which resource memory is not.
    memcpy(pMem, pResData, cb);
    ::GlobalUnlock(hMem);
    IStream* pStream = NULL;
    if (FAILED(::CreateStreamOnHGlobal(hMem, TRUE, &pStream)) || pStream == NULL) {
        ::GlobalFree(hMem);
        return FALSE;
    }

    // Premultiplied pixels are what a layered window blends, and the same as the picture laid
    // over opaque black where the window is clipped to a region instead.
    BOOL ok = FALSE;
    {
        // The inner block destroys the bitmap before the stream it reads from is released.
        Gdiplus::Bitmap picture(pStream, FALSE);
        const int cx = picture.GetLastStatus() == Gdiplus::Ok ? static_cast<int>(picture.GetWidth()) : 0;
        const int cy = picture.GetLastStatus() == Gdiplus::Ok ? static_cast<int>(picture.GetHeight()) : 0;
        Gdiplus::Rect rcLock(0, 0, cx, cy);
        Gdiplus::BitmapData data = {};
        if (cx > 0 && cy > 0 &&
            picture.LockBits(&rcLock, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
            const size_t stride = static_cast<size_t>(cx) * 4;
            pPixels->assign(stride * static_cast<size_t>(cy), 0);
            for (int y = 0; y < cy; ++y) {
                // Rows are turned upside down: with a height of 3, source row 0 lands in row 2.
                // The source offset is signed because Stride can be negative.
                const BYTE* pSrc = static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
                memcpy(pPixels->data() + static_cast<size_t>(cy - 1 - y) * stride, pSrc, stride);
            }
            picture.UnlockBits(&data);
            *pcx = cx;
            *pcy = cy;
            ok = TRUE;
        }
    }
    pStream->Release();
    return ok;
}
