// C sources compile without the shared headers; CMake still wants one to share for C.
#pragma once
