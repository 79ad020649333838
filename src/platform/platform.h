// Operating-system services the kernel and the editor need, in one place, so
// that nothing else calls the system directly. Filled in module by module.
#pragma once
