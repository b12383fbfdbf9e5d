// The program that makes the test programs' precompiled header; its main
// comes from GoogleTest.
