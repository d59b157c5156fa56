// winsim: Direct3D 11 (placeholder until the device simulation lands).
#ifndef WINSIM_D3D11_H
#define WINSIM_D3D11_H
#include <unknwn.h>
WINSIM_INTERFACE_ID(ID3D11Device, 0xdb6f6ddb, 0xac77, 0x4e88, 0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40)
WINSIM_INTERFACE_ID(ID3D11DeviceContext, 0xc0bfa96c, 0xe089, 0x44fb, 0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda)
struct ID3D11Device : public IUnknown {};
struct ID3D11DeviceContext : public IUnknown {};
#endif
