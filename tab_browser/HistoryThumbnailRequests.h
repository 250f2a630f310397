// The pictures the history list has asked its worker for, on their way to the worker. Each request
// carries what the worker needs (the entry and the tab's picture source, never the tab), so the
// worker asks the list for nothing. The lock is held only while a request is added or all are taken.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "HistoryPictureSource.h"

class CHistoryThumbnailRequests
{
public:
    struct Request
    {
        unsigned ticket;   // which asking this is: a picture is kept only for the asking it answers
        int entry;         // absolute travel-log index
        std::shared_ptr<IHistoryPictureSource> source;
    };

    CHistoryThumbnailRequests() {}
    CHistoryThumbnailRequests(const CHistoryThumbnailRequests&) = delete;
    CHistoryThumbnailRequests& operator=(const CHistoryThumbnailRequests&) = delete;

    // False when there is no room for it.
    bool Push(const Request& request)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_requests.push_back(request);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Everything waiting, oldest first.
    std::vector<Request> TakeAll()
    {
        std::vector<Request> requests;
        std::lock_guard<std::mutex> lock(m_mutex);
        requests.swap(m_requests);
        return requests;
    }

private:
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};
