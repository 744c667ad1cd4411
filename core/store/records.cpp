#include "core/store/records.h"

namespace mox::store {

std::string VolumeRecord::labelText() const {
    std::size_t n = 0;
    while (n < kLabelSize && label[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(label.data()), n);
}

void VolumeRecord::setLabel(std::string_view text) {
    label.fill(0);
    for (std::size_t i = 0; i < text.size() && i < kLabelSize && text[i] != '\0'; ++i) {
        label[i] = static_cast<unsigned char>(text[i]);
    }
}

int compareLabels(const unsigned char* a, const unsigned char* b) {
    for (std::size_t i = 0; i < kLabelSize; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

std::string nameDictionaryExtension(int letterCode) {
    std::string ext = ".FN#";
    if (letterCode >= 1 && letterCode <= 26) ext[3] = static_cast<char>('A' + letterCode - 1);
    return ext;
}

std::string nameTemporaryExtension(int letterCode) {
    std::string ext = ".~F#";
    if (letterCode >= 1 && letterCode <= 26) ext[3] = static_cast<char>('A' + letterCode - 1);
    return ext;
}

int letterCodeOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

}  // namespace mox::store
