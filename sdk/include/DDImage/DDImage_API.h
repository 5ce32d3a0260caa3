// Symbol visibility of the SDK library, and its version.
#ifndef DDIMAGE_API_H
#define DDIMAGE_API_H

#define DDImage_API __attribute__((visibility("default")))

#define kDDImageVersion "11.0v4"

#endif
