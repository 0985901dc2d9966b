#include "SimHidDevice.h"

#include "SimState.h"

#include <sstream>

using SimState::FromHex;
using SimState::ToHex;

namespace {
constexpr const char* StateHeader = "quil-hid-device";
constexpr int StateVersion = 1;

std::string TextToHex(const std::string& text) {
    return ToHex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
} // namespace

std::string SimHidDevice::Save() const {
    std::ostringstream out;
    // Texts as hexadecimal, so that blanks and any other byte survive.
    out << StateHeader << ' ' << StateVersion << '\n'
        << FIdentity.VendorID << ' ' << FIdentity.ProductID << ' ' << FIdentity.VersionNumber << '\n'
        << "m" << TextToHex(FIdentity.Manufacturer) << "\np" << TextToHex(FIdentity.Product) << '\n';
    return out.str();
}

std::unique_ptr<SimHidDevice> SimHidDevice::Load(const std::string& state) {
    std::istringstream in(state);
    std::string header, manufacturer, product, rest;
    int version = 0;
    uint32_t vendor = 0, productId = 0, release = 0;
    if (!(in >> header >> version >> vendor >> productId >> release >> manufacturer >> product) ||
        header != StateHeader || version != StateVersion || vendor > 0xFFFF || productId > 0xFFFF ||
        release > 0xFFFF || manufacturer[0] != 'm' || product[0] != 'p' || (in >> rest))
        return nullptr;
    const auto manufacturerBytes = FromHex(manufacturer.substr(1));
    const auto productBytes = FromHex(product.substr(1));
    if (!manufacturerBytes || !productBytes)
        return nullptr;
    return std::make_unique<SimHidDevice>(HidIdentity{
        static_cast<uint16_t>(vendor), static_cast<uint16_t>(productId), static_cast<uint16_t>(release),
        std::string(manufacturerBytes->begin(), manufacturerBytes->end()),
        std::string(productBytes->begin(), productBytes->end())});
}
