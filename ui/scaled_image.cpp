/*
 * Resamples pixel rows by mapping each target pixel back into the source and mixing two neighbours
 * along each axis. The neighbours and weights are worked out once per column and once per row,
 * then shared by all target pixels. The mixing runs on premultiplied doubles, and the colour is
 * divided by alpha again when the bytes are written. A refused input gives an empty vector, which
 * the toolkit wrapper turns into a null image, and the picture class then returns null in turn.
 */
#include "ui/scaled_image.h"

#include <FL/Fl_Image.H>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Source position of a target pixel's centre along one axis, with the two neighbours and the
// weight of the second.
struct Tap {
    int first;
    int second;
    double weight;
};

std::vector<Tap> taps(int sourceLength, int targetLength) {
    std::vector<Tap> out(static_cast<size_t>(targetLength));
    const double ratio = static_cast<double>(sourceLength) / static_cast<double>(targetLength);
    for (int i = 0; i < targetLength; ++i) {
        // The half-pixel shifts line up centres rather than corners. From 4 pixels to 2 the ratio
        // is 2, so target 0 lands at 0.5 (pixels 0 and 1, half each) and target 1 at 2.5 (pixels 2
        // and 3).
        double at = (i + 0.5) * ratio - 0.5;
        // Enlarging puts the outer centres beyond the source: from 2 pixels to 4, target 0 falls
        // at -0.25 and target 3 at 1.25, which become 0 and 1.
        at = std::max(0.0, std::min(at, static_cast<double>(sourceLength - 1)));
        const int first = static_cast<int>(std::floor(at));
        // On the last source pixel both neighbours are the same one, so no index runs past the
        // end.
        const int second = std::min(first + 1, sourceLength - 1);
        out[static_cast<size_t>(i)] = {first, second, at - first};
    }
    return out;
}

}  // namespace

std::vector<unsigned char> scaleBilinear(const unsigned char* pixels, int w, int h, int depth,
                                         int rowBytes, int newW, int newH) {
    std::vector<unsigned char> out;
    if (!pixels || w < 1 || h < 1 || newW < 1 || newH < 1 || (depth != 3 && depth != 4)) return out;
    // Padding after a row is accepted, but a shorter row length would make rows overlap and is
    // refused.
    if (rowBytes < w * depth) return out;
    // Premultiplied source as doubles: a transparent pixel's colour must not bleed into its
    // opaque neighbours' edges.
    std::vector<double> source(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + x * depth;
            // RGB counts as fully opaque, so one path serves both depths.
            const double alpha = depth == 4 ? p[3] / 255.0 : 1.0;
            double* s = &source[(static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4];
            s[0] = p[0] * alpha;
            s[1] = p[1] * alpha;
            s[2] = p[2] * alpha;
            s[3] = alpha;
        }
    }
    const std::vector<Tap> across = taps(w, newW);
    const std::vector<Tap> down = taps(h, newH);
    out.resize(static_cast<size_t>(newW) * static_cast<size_t>(newH) * static_cast<size_t>(depth));
    auto sample = [&](int x, int y) {
        return &source[(static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4];
    };
    for (int ty = 0; ty < newH; ++ty) {
        const Tap& v = down[static_cast<size_t>(ty)];
        for (int tx = 0; tx < newW; ++tx) {
            const Tap& u = across[static_cast<size_t>(tx)];
            double mixed[4];
            for (int c = 0; c < 4; ++c) {
                // Mixes along x in the upper and lower source rows first, then between the two
                // results along y.
                const double top =
                    sample(u.first, v.first)[c] * (1 - u.weight) + sample(u.second, v.first)[c] * u.weight;
                const double bottom = sample(u.first, v.second)[c] * (1 - u.weight) +
                                      sample(u.second, v.second)[c] * u.weight;
                mixed[c] = top * (1 - v.weight) + bottom * v.weight;
            }
            unsigned char* o =
                &out[(static_cast<size_t>(ty) * static_cast<size_t>(newW) + tx) * depth];
            const double alpha = mixed[3];
            for (int c = 0; c < 3; ++c) {
                // Undoes the premultiplication: half of an opaque 200 and half of a transparent
                // pixel mix to 100 at alpha 0.5, which gives 200 again. Zero alpha has no colour
                // to recover and writes black.
                const double value = alpha > 0 ? mixed[c] / alpha : 0.0;
                o[c] = static_cast<unsigned char>(std::lround(std::min(255.0, std::max(0.0, value))));
            }
            if (depth == 4)
                o[3] = static_cast<unsigned char>(std::lround(std::min(255.0, alpha * 255.0)));
        }
    }
    return out;
}

Fl_RGB_Image* smoothCopy(Fl_Image* source, int newW, int newH) {
    if (!source || newW < 1 || newH < 1) return nullptr;
    const int depth = source->d();
    if ((depth != 3 && depth != 4) || source->count() < 1 || !source->data() ||
        !source->data()[0] || source->w() < 1 || source->h() < 1)
        return nullptr;
    // The toolkit reports a line size of 0 for rows packed without padding.
    const int rowBytes = source->ld() ? source->ld() : source->w() * depth;
    const std::vector<unsigned char> scaled =
        scaleBilinear(reinterpret_cast<const unsigned char*>(source->data()[0]), source->w(),
                      source->h(), depth, rowBytes, newW, newH);
    if (scaled.empty()) return nullptr;
    // The toolkit image owns a buffer allocated with new[] (alloc_array).
    auto* bytes = new unsigned char[scaled.size()];
    std::memcpy(bytes, scaled.data(), scaled.size());
    auto* image = new Fl_RGB_Image(bytes, newW, newH, depth);
    image->alloc_array = 1;
    return image;
}

ScaledPicture::ScaledPicture(Fl_Image* original) : original_(original) {}
// Defaulted here because the header only forward-declares Fl_Image, and deleting one needs the
// complete type.
ScaledPicture::ScaledPicture(ScaledPicture&&) noexcept = default;
ScaledPicture& ScaledPicture::operator=(ScaledPicture&&) noexcept = default;
ScaledPicture::~ScaledPicture() = default;

Fl_Image* ScaledPicture::at(int w, int h) {
    if (!original_) return nullptr;
    if (w == original_->w() && h == original_->h()) {
        copy_.reset();
        return original_.get();
    }
    if (copy_ && copy_->w() == w && copy_->h() == h) return copy_.get();
    // Scales from the original each time, so repeated size changes do not add up blur. The old
    // copy is freed only after the new one is made; a failure leaves null, and the next call tries
    // again.
    copy_.reset(smoothCopy(original_.get(), w, h));
    return copy_.get();
}
