// Every container format the engine opens, in the order recognition asks them. A reader file
// defines `const ContainerReader& <Name>Container()`; one line here makes the engine use it.
// Formats with the surest marks come first.
QWS_CONTAINER(Zip)
