// A shared library that defines none of the functions morvane asks of the libraries it opens on first
// use: copied under their names, it stands for a library that is there but not the one expected.
extern "C" int morvane_library_stand_in() { return 0; }
