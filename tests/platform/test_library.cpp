// The one export the loader tests look up.
extern "C" int platform_test_answer() { return 42; }
