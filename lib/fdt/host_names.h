// Host builds only: the library's names carry the prefix boot_, so that a test
// can link this library and the host's own device-tree library into one
// program and compare them call by call. The image uses the plain names.
#ifndef LIB_FDT_HOST_NAMES_H
#define LIB_FDT_HOST_NAMES_H

// Structures and byte-order helpers.
#define fdt_header boot_fdt_header
#define fdt_reserve_entry boot_fdt_reserve_entry
#define fdt_node_header boot_fdt_node_header
#define fdt_property boot_fdt_property
#define fdt16_ld boot_fdt16_ld
#define fdt32_ld boot_fdt32_ld
#define fdt64_ld boot_fdt64_ld
#define fdt32_st boot_fdt32_st
#define fdt64_st boot_fdt64_st
#define fdt16_to_cpu boot_fdt16_to_cpu
#define fdt32_to_cpu boot_fdt32_to_cpu
#define fdt64_to_cpu boot_fdt64_to_cpu
#define cpu_to_fdt16 boot_cpu_to_fdt16
#define cpu_to_fdt32 boot_cpu_to_fdt32
#define cpu_to_fdt64 boot_cpu_to_fdt64

// Header accessors.
#define fdt_header_word boot_fdt_header_word
#define fdt_magic boot_fdt_magic
#define fdt_totalsize boot_fdt_totalsize
#define fdt_off_dt_struct boot_fdt_off_dt_struct
#define fdt_off_dt_strings boot_fdt_off_dt_strings
#define fdt_off_mem_rsvmap boot_fdt_off_mem_rsvmap
#define fdt_version boot_fdt_version
#define fdt_last_comp_version boot_fdt_last_comp_version
#define fdt_boot_cpuid_phys boot_fdt_boot_cpuid_phys
#define fdt_size_dt_strings boot_fdt_size_dt_strings
#define fdt_size_dt_struct boot_fdt_size_dt_struct
#define fdt_header_size_ boot_fdt_header_size_
#define fdt_header_size boot_fdt_header_size

// Reading.
#define fdt_check_header boot_fdt_check_header
#define fdt_offset_ptr boot_fdt_offset_ptr
#define fdt_next_tag boot_fdt_next_tag
#define fdt_next_node boot_fdt_next_node
#define fdt_num_mem_rsv boot_fdt_num_mem_rsv
#define fdt_string boot_fdt_string
#define fdt_get_string boot_fdt_get_string
#define fdt_get_name boot_fdt_get_name
#define fdt_subnode_offset_namelen boot_fdt_subnode_offset_namelen
#define fdt_subnode_offset boot_fdt_subnode_offset
#define fdt_path_offset_namelen boot_fdt_path_offset_namelen
#define fdt_path_offset boot_fdt_path_offset
#define fdt_getprop_namelen boot_fdt_getprop_namelen
#define fdt_getprop boot_fdt_getprop

// Editing.
#define fdt_open_into boot_fdt_open_into
#define fdt_create_empty_tree boot_fdt_create_empty_tree
#define fdt_add_subnode_namelen boot_fdt_add_subnode_namelen
#define fdt_add_subnode boot_fdt_add_subnode
#define fdt_setprop boot_fdt_setprop
#define fdt_setprop_inplace boot_fdt_setprop_inplace
#define fdt_del_mem_rsv boot_fdt_del_mem_rsv
#define fdt_pack boot_fdt_pack

#endif
