/*
 * Gives each marker its fixed text, or an empty one outside the enum.
 */
#include "core/frontend.h"

namespace mox {

std::string_view markerText(Marker marker) {
    switch (marker) {
        case Marker::Error: return "★エラー★";
        case Marker::Warning: return "★警告★";
        case Marker::Notice: return "★通知★";
    }
    return {};
}

}  // namespace mox
