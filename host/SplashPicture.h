// The splash picture decoded from its "PNG" resource into premultiplied 32-bit pixels, rows bottom
// up as a DIB section holds them. The decoding may run on a thread of its own while the splash
// window is being made, and is taken when the window needs the picture.
#pragma once
#include <windows.h>

#include <thread>
#include <vector>

class CSplashPicture
{
public:
    CSplashPicture() = default;
    ~CSplashPicture();
    CSplashPicture(const CSplashPicture&) = delete;
    CSplashPicture& operator=(const CSplashPicture&) = delete;

    // Starts decoding the picture of the module (the program itself when NULL) on another thread.
    void Start(HMODULE hModule);

    // The decoded picture: the one started, or else one decoded now. FALSE when the module has no
    // picture or it cannot be decoded.
    BOOL Take(HMODULE hModule, std::vector<BYTE>* pPixels, int* pcx, int* pcy);

    // Decodes on the calling thread.
    static BOOL Decode(HMODULE hModule, std::vector<BYTE>* pPixels, int* pcx, int* pcy);

private:
    void Join();

    std::thread m_thread;
    HMODULE m_hStarted = NULL;
    bool m_started = false;
    BOOL m_ok = FALSE;
    std::vector<BYTE> m_pixels;
    int m_cx = 0;
    int m_cy = 0;
};
