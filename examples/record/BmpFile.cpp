// SPDX-License-Identifier: MIT
#include "BmpFile.h"

#include <cstring>

namespace {

void Put16(BYTE* at, unsigned value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void Put32(BYTE* at, unsigned long value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

const unsigned kFileHeaderSize = 14;
const unsigned kInfoHeaderSize = 40;

}  // namespace

int BmpStride(int width) { return ((width * 24 + 31) / 32) * 4; }

bool WriteBmp(const std::wstring& path, const BYTE* frame, int width, int height) {
    const unsigned long imageSize = static_cast<unsigned long>(BmpStride(width)) * static_cast<unsigned long>(height);
    BYTE header[kFileHeaderSize + kInfoHeaderSize];
    std::memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, kFileHeaderSize + kInfoHeaderSize + imageSize);
    Put32(header + 10, kFileHeaderSize + kInfoHeaderSize);
    BYTE* info = header + kFileHeaderSize;
    Put32(info + 0, kInfoHeaderSize);
    Put32(info + 4, static_cast<unsigned long>(width));
    Put32(info + 8, 0ul - static_cast<unsigned long>(height));  // negative: rows top-down
    Put16(info + 12, 1);                                       // planes
    Put16(info + 14, 24);                                      // bits per pixel
    Put32(info + 16, BI_RGB);
    Put32(info + 20, imageSize);
    Put32(info + 24, 2835);  // 72 dots per inch
    Put32(info + 28, 2835);

    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, header, sizeof header, &written, nullptr) && written == sizeof header;
    ok = ok && WriteFile(file, frame, imageSize, &written, nullptr) && written == imageSize;
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!CloseHandle(file) && ok) return false;
    SetLastError(error);
    return ok;
}
