// A library in the viewers folder that exports no "CreateViewer".
extern "C" __attribute__((visibility("default"))) int CreateView() { return 0; }
