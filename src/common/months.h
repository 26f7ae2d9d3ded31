// The names of the months as the program prints them in dates.
#pragma once

namespace tarvelin {

// "Jan" for 1 up to "Dec" for 12; `otherwise` for any other number.
const char* monthAbbreviation(int month, const char* otherwise);

}  // namespace tarvelin
