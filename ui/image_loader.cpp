/*
 * Turns embedded PNG bytes into a toolkit image in two steps: the resource lookup passes its bytes
 * to the memory decoder, which hands out the picture only once it proves to hold pixels.
 */
#include "ui/image_loader.h"

#include <FL/Fl_Image.H>
#include <FL/Fl_PNG_Image.H>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/resources.h"
#include "ui/fatal_dialog.h"

bool loadPngResource(const char* name, int number, Fl_PNG_Image*& image, bool report) {
    image = nullptr;
    const unsigned char* data = nullptr;
    size_t size = 0;
    // The mask keeps the low 16 bits, so 65696 looks up the same resource as 160.
    if (!platform::findPngResource(number & 0xFFFF, data, size) || !data || size == 0) return false;
    return loadPngFromMemory(name, data, size, image, report);
}

bool loadPngFromMemory(const char* name, const unsigned char* data, size_t size,
                       Fl_PNG_Image*& image, bool report) {
    image = nullptr;
    // The toolkit's constructor takes the length as an int, so a larger size is refused before the
    // cast, without a dialog even when `report` is set.
    if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
    auto* decoded = new Fl_PNG_Image(name, data, static_cast<int>(size));
    const int code = decoded->fail();
    // A decoder that gave no pixels counts as a format failure even without a code.
    const bool empty = decoded->w() <= 0 || decoded->h() <= 0 || decoded->count() == 0 ||
                       decoded->data() == nullptr;
    if (code == 0 && !empty) {
        image = decoded;
        return true;
    }
    if (report) {
        std::string message = name ? name : "";
        message += ": ";
        // An empty picture with code 0 takes the else branch, since errno says nothing about it.
        if (code == Fl_Image::ERR_NO_IMAGE || code == Fl_Image::ERR_FILE_ACCESS)
            message += std::strerror(errno);
        else
            message += "couldn't decode image";
        message += "\n";
        showFatalError(message);
    }
    // The dialog doesn't wait, so this runs at once; `image` is still null and the caller never
    // sees the deleted object.
    delete decoded;
    return false;
}
