// Gerçek pencere (Xvfb altında WebKitGTK)
#include <gtest/gtest.h>
