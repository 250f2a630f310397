/*
 * Holds a logo's three texts, which start empty, exactly as set.
 */
#include "FeedImage.h"

CFeedImage::CFeedImage()
{
}

CFeedImage::~CFeedImage()
{
}
