#include "download/md5.h"

// TODO(download): RFC 1321.
Md5::Md5() : state_{}, count_{}, buffer_{}, digest_{}, finalized_(false) {}
void Md5::update(const unsigned char*, unsigned) {}
void Md5::update(std::istream&) {}
std::string Md5::hexdigest() { return std::string(32, '0'); }
void Md5::transform(const unsigned char*) {}
void Md5::finalize() {}
bool verifyFile(std::string, std::string) { return false; }
