// The translation unit that carries the test programs' precompiled
// GoogleTest header (see quenlow_test_precompile in cmake/Quenlow.cmake).
