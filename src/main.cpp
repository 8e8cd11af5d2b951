#include <cstdio>

int main(int argc, char **argv)
{
    std::fprintf(stderr, "tidewell: the windowed application is not built yet\n");
    return 2;
}
