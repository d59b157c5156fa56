// SPDX-License-Identifier: MIT
#include "pixels/PixelKernels.h"

#include "pixels/PixelCopyReference.h"

namespace {

// Cache blocks of the 90 and 270 degree copies. The source is read in its own order, every row
// left to right: a strip of kBlockAcross source rows (destination columns) is walked across a
// column block of source columns (destination rows), the kernel fetching each row ahead of
// itself, then the next strip below it; after the last strip, the next column block. So
// kBlockAcross source rows stream at once (each kernel call fetches ahead along them), and every
// destination line of a strip is written whole in one pass (192 bytes = three lines of each
// destination row). Of the strips tried (32, 64, 128 and 256 rows) 64 was the best at 1920x1080
// and 3840x2160, cold.
//
// The column blocks split the source rows into equal blocks of at most kMaxBlockDown columns
// (rounded up to whole tiles): a row of up to kMaxBlockDown pixels is one block, read from end to
// end by each strip, and a longer one is halved (or cut in three, ...) rather than cut into
// blocks with a short one at the end. The destination lines one strip writes, 192 bytes of each
// of the block's destination rows, stay within the second-level cache: at 1920x1080, 1080 rows
// (200 KB); a whole 2160-pixel row of a 3840x2160 source (400 KB, as many pages) was slower.
// Against fixed blocks of 32 to 2048 columns and the whole row, the best at 1920x1080 and
// 3840x2160, hot and cold; fixed 512-column blocks (512 + 512 + 56 for a 1080-pixel row) left
// 1920x1080 hot at 1.6x the upright copy (docs/performance.md has the figures).
constexpr int kBlockAcross = 64;
constexpr int kMaxBlockDown = 1152;
static_assert(kBlockAcross % kScalarTileAcross == 0 && kBlockAcross % kSsse3TileAcross == 0 &&
                  kBlockAcross % kAvx2TileAcross == 0,
              "a cache block across is a whole number of every variant's tiles");

// The length of the column blocks for source rows of `height` pixels, a multiple of `tile`.
int ColumnBlock(int height, int tile) {
    const int blocks = height / kMaxBlockDown + (height % kMaxBlockDown != 0);  // no sum that could overflow
    const int block = height / blocks + (height % blocks != 0);                  // at most kMaxBlockDown
    return (block + tile - 1) / tile * tile;
}

using RowKernel = void (*)(const BYTE* src, BYTE* dst, int count);

// The first variant, this one or a smaller one, whose row kernel fits `width` pixels.
const PixelKernels* ForRow(const PixelKernels* kernels, int width) {
    while (kernels != nullptr && width < kernels->rowBlock) kernels = kernels->smaller;
    return kernels;
}

const PixelKernels* ForBlock(const PixelKernels* kernels, int across, int down) {
    while (kernels != nullptr && (across < kernels->tileAcross || down < kernels->tileDown)) {
        kernels = kernels->smaller;
    }
    return kernels;
}

// One row of width >= block pixels: the kernel runs over the largest multiple of block, and a
// remainder is covered by one more block that ends with the row (it rewrites a few pixels of the
// run before it with the same bytes).
void UprightRow(RowKernel kernel, int block, const BYTE* src, BYTE* dst, int width) {
    const int whole = width - width % block;
    kernel(src, dst, whole);
    const std::ptrdiff_t last = width - block;
    if (whole != width) kernel(src + 4 * last, dst + 3 * last, block);
}

// Destination pixel x of the row is source pixel width - 1 - x.
void ReversedRow(RowKernel kernel, int block, const BYTE* src, BYTE* dst, int width) {
    const int whole = width - width % block;
    kernel(src + 4 * static_cast<std::ptrdiff_t>(width - whole), dst, whole);
    if (whole != width) kernel(src, dst + 3 * static_cast<std::ptrdiff_t>(width - block), block);
}

// Rows without gaps on either side: the image is one long row, as long as it fits an int.
bool Contiguous(int srcPitch, int dstStride, int width, int height) {
    return srcPitch == 4LL * width && dstStride == 3LL * width && height > 1 && width <= 0x7FFFFFFF / height;
}

// Splits [0, total), total >= tile, into runs of at most `block` whose lengths are multiples of
// tile; a remainder shorter than a tile is covered by one tile that ends at total.
template <class Run>
void ForEachRun(int total, int block, int tile, Run run) {
    int start = 0;
    while (total - start >= tile) {
        const int rest = (total - start) / tile * tile;
        const int length = rest < block ? rest : block;
        run(start, length);
        start += length;
    }
    if (start < total) run(total - tile, tile);
}

}  // namespace

int CopyUprightWith(const PixelKernels& kernels, const BYTE* src, int srcPitch, BYTE* dst, int dstStride,
                    PixelSize size) {
    if (src == nullptr || dst == nullptr) return kPixelCopyNullError;
    if (size.width <= 0 || size.height <= 0) return kPixelCopySizeError;
    const PixelKernels* k = ForRow(&kernels, size.width);
    if (k == nullptr) return CopyUprightPlain(src, srcPitch, dst, dstStride, size);
    if (Contiguous(srcPitch, dstStride, size.width, size.height)) {
        UprightRow(k->upright, k->rowBlock, src, dst, size.width * size.height);
        return kPixelCopyOk;
    }
    for (int y = 0; y < size.height; ++y) {
        UprightRow(k->upright, k->rowBlock, src + static_cast<std::ptrdiff_t>(y) * srcPitch,
                   dst + static_cast<std::ptrdiff_t>(y) * dstStride, size.width);
    }
    return kPixelCopyOk;
}

void CopyFromRotated180With(const PixelKernels& kernels, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                            int width, int height) {
    if (width <= 0 || height <= 0) return;
    const PixelKernels* k = ForRow(&kernels, width);
    if (k == nullptr) return CopyFromRotated180Plain(dst, src, srcPitch, dstStride, width, height);
    if (Contiguous(srcPitch, dstStride, width, height)) {
        // Destination pixel n of the image is source pixel W * H - 1 - n.
        ReversedRow(k->reversed, k->rowBlock, src, dst, width * height);
        return;
    }
    for (int y = 0; y < height; ++y) {
        ReversedRow(k->reversed, k->rowBlock, src + static_cast<std::ptrdiff_t>(height - 1 - y) * srcPitch,
                    dst + static_cast<std::ptrdiff_t>(y) * dstStride, width);
    }
}

// Destination pixel (x, y) is source pixel (y, W - 1 - x): source columns [c0, c0 + down) of rows
// W - 1 - x0 up to W - x0 - across run left to right into destination rows c0 onwards, columns
// [x0, x0 + across).
void CopyFromRotated90With(const PixelKernels& kernels, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                           int width, int height) {
    if (width <= 0 || height <= 0) return;
    const PixelKernels* k = ForBlock(&kernels, width, height);
    if (k == nullptr) return CopyFromRotated90Plain(dst, src, srcPitch, dstStride, width, height);
    const std::ptrdiff_t pitch = srcPitch;
    const std::ptrdiff_t stride = dstStride;
    ForEachRun(height, ColumnBlock(height, k->tileDown), k->tileDown, [&](int c0, int down) {
        ForEachRun(width, kBlockAcross, k->tileAcross, [&](int x0, int across) {
            k->transpose(src + (width - 1 - x0) * pitch + 4 * c0, -pitch, dst + c0 * stride + 3 * x0, stride, across,
                         down);
        });
    });
}

// Destination pixel (x, y) is source pixel (H - 1 - y, x): source columns [c0, c0 + down) of
// rows [x0, x0 + across) run left to right into destination rows H - 1 - c0 up to H - c0 - down.
void CopyFromRotated270With(const PixelKernels& kernels, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                            int width, int height) {
    if (width <= 0 || height <= 0) return;
    const PixelKernels* k = ForBlock(&kernels, width, height);
    if (k == nullptr) return CopyFromRotated270Plain(dst, src, srcPitch, dstStride, width, height);
    const std::ptrdiff_t pitch = srcPitch;
    const std::ptrdiff_t stride = dstStride;
    ForEachRun(height, ColumnBlock(height, k->tileDown), k->tileDown, [&](int c0, int down) {
        ForEachRun(width, kBlockAcross, k->tileAcross, [&](int x0, int across) {
            k->transpose(src + x0 * pitch + 4 * c0, pitch, dst + (height - 1 - c0) * stride + 3 * x0, -stride, across,
                         down);
        });
    });
}
