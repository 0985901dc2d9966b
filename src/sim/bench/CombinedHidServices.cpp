/*
 * Merges two HidServices backends behind one handle space. Enumeration concatenates their paths.
 * Open asks each backend in turn and maps a new outer handle to the backend and its inner handle.
 * Forward relays each handle-based call to the backend that owns the handle and copies that
 * backend's LastError, or sets EBADF for an unknown outer handle.
 */
#include "CombinedHidServices.h"

#include <cerrno>

std::vector<std::string> CombinedHidServices::EnumerateInterfaces() {
    std::vector<std::string> paths;
    for (HidServices* backend : FBackends) {
        const std::vector<std::string> more = backend->EnumerateInterfaces();
        paths.insert(paths.end(), more.begin(), more.end());
    }
    FLastError = 0;
    return paths;
}

// A path belongs to the first backend that can open it.
HidHandle CombinedHidServices::Open(const std::string& path) {
    for (HidServices* backend : FBackends) {
        const HidHandle inner = backend->Open(path);
        // Copied after every attempt, so when both backends fail, LastError is the second
        // backend's error.
        FLastError = backend->LastError();
        if (inner != InvalidHidHandle) {
            FHandles[FNextHandle] = {backend, inner};
            // Outer handles count up from 1 on their own, e.g. inner handle 5 of the second
            // backend may become outer handle 1.
            return FNextHandle++;
        }
    }
    return InvalidHidHandle;
}

void CombinedHidServices::Close(HidHandle handle) {
    const auto it = FHandles.find(handle);
    if (it == FHandles.end())
        return;
    // The inner handle is closed before the mapping is erased, so no outer handle is left pointing
    // at a closed inner one.
    it->second.Backend->Close(it->second.Handle);
    FHandles.erase(it);
}

template <class Call> bool CombinedHidServices::Forward(HidHandle handle, Call&& call) {
    const auto it = FHandles.find(handle);
    if (it == FHandles.end()) {
        FLastError = EBADF;
        return false;
    }
    const bool result = call(*it->second.Backend, it->second.Handle);
    // Taken straight after the call, so LastError describes this outer handle's call.
    FLastError = it->second.Backend->LastError();
    return result;
}

bool CombinedHidServices::GetAttributes(HidHandle handle, HidAttributes& attributes) {
    return Forward(handle, [&](HidServices& backend, HidHandle inner) {
        return backend.GetAttributes(inner, attributes);
    });
}

bool CombinedHidServices::GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return Forward(handle, [&](HidServices& backend, HidHandle inner) {
        return backend.GetManufacturerString(inner, buffer, length);
    });
}

bool CombinedHidServices::GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return Forward(handle, [&](HidServices& backend, HidHandle inner) {
        return backend.GetProductString(inner, buffer, length);
    });
}

bool CombinedHidServices::SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) {
    return Forward(handle, [&](HidServices& backend, HidHandle inner) {
        return backend.SetFeature(inner, report, length);
    });
}

bool CombinedHidServices::GetFeature(HidHandle handle, uint8_t* report, std::size_t length) {
    return Forward(handle, [&](HidServices& backend, HidHandle inner) {
        return backend.GetFeature(inner, report, length);
    });
}
