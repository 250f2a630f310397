// The thumbnails a worker thread has drawn, on their way to the window that puts them in their slots.
// The queue has a lock of its own, held only while a picture is added or the whole queue is taken:
// the window never waits on the worker's drawing, nor the worker on the window's.
#pragma once

#include <windows.h>

#include <mutex>
#include <new>
#include <vector>

class CDrawnThumbnailQueue
{
public:
    struct Item
    {
        unsigned generation;   // which rebuild of the list the picture was drawn for
        int index;             // its slot
        HBITMAP hbm;           // owned by the queue until taken
    };

    CDrawnThumbnailQueue() : m_hTaken(::CreateEventW(NULL, FALSE, FALSE, NULL)) {}
    ~CDrawnThumbnailQueue()
    {
        DeleteAll();
        if (m_hTaken != NULL)
            ::CloseHandle(m_hTaken);
    }
    CDrawnThumbnailQueue(const CDrawnThumbnailQueue&) = delete;
    CDrawnThumbnailQueue& operator=(const CDrawnThumbnailQueue&) = delete;

    // Adds a picture, which the queue then owns (and deletes at once when it has no room for it). True
    // when the queue was empty before and now holds it: only then does the window need telling, since it
    // takes the whole queue at once, with whatever came while its message was on the way.
    bool Push(const Item& item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_items.push_back(item);
        } catch (const std::bad_alloc&) {
            ::DeleteObject(item.hbm);
            return false;
        }
        return m_items.size() == 1;
    }

    // Everything waiting, oldest first; the caller owns the pictures. Wakes a worker waiting for room.
    std::vector<Item> TakeAll()
    {
        std::vector<Item> items;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            items.swap(m_items);
        }
        if (m_hTaken != NULL)
            ::SetEvent(m_hTaken);
        return items;
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

    // Set each time the queue is taken: a worker that waits for room waits on it.
    HANDLE TakenEvent() const { return m_hTaken; }

    // Drops what waits, for a window that will take nothing any more.
    void DeleteAll()
    {
        for (const Item& item : TakeAll())
            ::DeleteObject(item.hbm);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Item> m_items;
    HANDLE m_hTaken;
};
